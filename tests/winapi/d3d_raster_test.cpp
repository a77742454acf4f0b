// The software Direct3D device's points, lines and triangles against a per-pixel reference
// written here in doubles from the rules in d3d.h: one table over primitive types, vertex
// formats, shading, culling, stage operations, filters, colour keys, alpha tests, blends and
// formats, drawn into every target format. Exact where nothing interpolates, else within one
// step of the target's channel. Also: the fast spans give the general loop's pixels, the scene
// bracket, counts and refusals, z-buffers and the test switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "winapi/d3d.h"
#include "winapi/ddraw.h"
#include "winapi/ddraw_testing.h"
#include "winapi/simd_level.h"

namespace {

using winapi::ddraw_testing::TextureFormat;

// A named pixel format, so a failing case can say which target or texture format it used.
struct Format {
    const char* name;
    DDPIXELFORMAT pf;
};
// Four target formats: two 16-bit, one 24-bit and one 32-bit. None has an alpha mask, so the
// reference reads and writes only their colour channels.
const Format kTargets[] = {{"555", TextureFormat(16, 0, 0x7C00, 0x3E0, 0x1F)},
                           {"565", TextureFormat(16, 0, 0xF800, 0x7E0, 0x1F)},
                           {"888", TextureFormat(24, 0, 0xFF0000, 0xFF00, 0xFF)},
                           {"x888", TextureFormat(32, 0, 0xFF0000, 0xFF00, 0xFF)}};
// Five texture formats, two of them without an alpha mask. The table test picks one by case index
// modulo five, so each case meets a single texture format but every target.
const Format kTextures[] = {{"565", TextureFormat(16, 0, 0xF800, 0x7E0, 0x1F)},
                            {"1555", TextureFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F)},
                            {"4444", TextureFormat(16, 0xF000, 0xF00, 0xF0, 0xF)},
                            {"x888", TextureFormat(32, 0, 0xFF0000, 0xFF00, 0xFF)},
                            {"8888", TextureFormat(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)}};

// A channel of `mask` in pixel p widened to 8 bits by repeating its top bits.
int Widen(DWORD p, DWORD mask)
{
    // A format with no such channel reads as fully on. This gives opaque alpha for textures
    // without an alpha mask.
    if (mask == 0)
        return 255;
    // The shift is where the channel starts; bits is its width. Masks are taken to be contiguous
    // and at most 8 bits wide.
    const int shift = std::countr_zero(mask), bits = std::popcount(mask);
    const DWORD c = (p & mask) >> shift;
    int v = 0;
    // Copies of the channel are laid in from the top until 8 bits are filled. The last copy is cut
    // from below. For a 5-bit channel of 0x13 (10011), the first copy gives 0x98 and the second
    // gives 0x13 >> 2 = 0x04, so the result is 0x9C. For a 4-bit 0xA, two copies give 0xAA.
    for (int filled = 0; filled < 8; filled += bits)
        v |= static_cast<int>(filled <= 8 - bits ? c << (8 - bits - filled) : c >> (filled - (8 - bits)));
    return v & 0xFF;
}

// The inverse of Widen for the colour channels only. Each 8-bit value is cut to its mask's width
// by dropping low bits, without rounding, and no alpha bits are written. For 565, red 200 becomes
// 200 >> 3 = 25, placed at bit 11.
DWORD Narrow(const DDPIXELFORMAT& pf, const int rgb[3])
{
    const DWORD masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
    DWORD v = 0;
    for (int i = 0; i < 3; ++i) {
        const int bits = std::popcount(masks[i]);
        v |= (static_cast<DWORD>(rgb[i]) >> (8 - bits)) << std::countr_zero(masks[i]);
    }
    return v;
}

// Rounds half up, then clamps to the channel range. For example, 127.5 gives 128 and -3 gives 0.
int Round255(double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }
// The product of two 0..255 values scaled back to 0..255 and rounded. Mul(255, x) is x, and
// Mul(128, 128) = 64.25 gives 64.
int Mul(double a, double b) { return Round255(a * b / 255.0); }

// One test vertex: screen position, texture coordinate and ARGB colour. Pack writes only the parts
// the case's vertex format names, and Coverage ignores the rest.
struct V {
    float x, y, u, v;
    DWORD colour;
};

// One row of the table: the primitive and its vertices, plus the render and stage-0 states that
// Apply sets on the device and that Reference and Coverage follow. The defaults are Gouraud
// shading, no culling, texture modulated by current, alpha from the texture, a white factor, point
// filtering and no key, alpha test or blend. Brace initialisers fill members in declaration order,
// so a shorter list keeps these defaults for the rest.
struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    DWORD fvf;
    std::vector<V> vertices;
    bool interpolates;  // u, v or colour vary across pixels: within one step
    DWORD shade = D3DSHADE_GOURAUD;
    DWORD cull = D3DCULL_NONE;
    DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
    // An ARGB value. Reference unpacks it into the same red, green, blue, alpha order it uses for
    // diffuse and texel colours.
    DWORD factor = 0xFFFFFFFF;
    bool linear = false;
    bool key = false;
    DWORD alphaFunc = 0;  // 0: no alpha test
    int alphaRef = 0;
    DWORD srcBlend = 0, destBlend = 0;  // 0: no blending
    // When false, the test binds no texture and the reference skips the stage, so the pixel keeps
    // the interpolated diffuse colour.
    bool texture = true;
};

// The reference device: the header's rules in doubles.
class Reference {
public:
    // Holds references to the case and the texels, so it must not outlive them. In the table test,
    // both are alive for the whole loop body.
    Reference(const Case& c, const std::vector<DWORD>& texels, int tw, int th, const DDPIXELFORMAT& tf, DWORD keyValue)
        : m_c(c), m_texels(texels), m_tw(tw), m_th(th), m_tf(tf), m_key(keyValue)
    {
        m_factor[0] = static_cast<int>(c.factor >> 16 & 0xFF);
        m_factor[1] = static_cast<int>(c.factor >> 8 & 0xFF);
        m_factor[2] = static_cast<int>(c.factor & 0xFF);
        m_factor[3] = static_cast<int>(c.factor >> 24);
    }

    // The final 8-bit colour of a pixel over destination dst; false when it is not drawn.
    bool Pixel(const double diffuse[4], double u, double v, bool linear, const int dst[3], int out[3]) const
    {
        // The interpolated diffuse is rounded to 8 bits before the stage, so the stage works on
        // whole channel values as Arg and Op expect.
        int d[4];
        for (int i = 0; i < 4; ++i)
            d[i] = Round255(diffuse[i]);
        // The source starts as the diffuse. With no texture, or with the colour op disabled, the
        // pixel's colour and alpha are the diffuse unchanged.
        int s[4] = {d[0], d[1], d[2], d[3]};
        if (m_c.texture) {
            int t[4];
            // False means the colour key removed every texel that carries weight. The pixel is
            // then not drawn at all, and its destination stays.
            if (!Sample(u, v, linear, t))
                return false;
            // A disabled colour op leaves the whole diffuse, alpha included. A disabled alpha op
            // with colour enabled keeps only the diffuse alpha.
            if (m_c.colorOp != D3DTOP_DISABLE) {
                for (int i = 0; i < 3; ++i)
                    s[i] = Op(m_c.colorOp, Arg(m_c.colorArg1, d, t, i), Arg(m_c.colorArg2, d, t, i), d[3], t[3]);
                s[3] = m_c.alphaOp == D3DTOP_DISABLE
                           ? d[3]
                           : Op(m_c.alphaOp, Arg(m_c.alphaArg1, d, t, 3), Arg(m_c.alphaArg2, d, t, 3), d[3], t[3]);
            }
        }
        // The alpha test runs on the stage's output alpha, before blending. A failing pixel leaves
        // the destination untouched and is not counted as touched.
        if (m_c.alphaFunc != 0 && !Passes(s[3]))
            return false;
        for (int i = 0; i < 3; ++i) {
            // A source blend of 0 marks a case without blending, so the stage colour replaces the
            // destination.
            if (m_c.srcBlend == 0) {
                out[i] = s[i];
                continue;
            }
            // Both factors are read first. The two BOTH modes then overwrite both factors from the
            // source alpha, so the case's destination blend is ignored for them.
            double sf = Factor(m_c.srcBlend, i, s, dst), df = Factor(m_c.destBlend, i, s, dst);
            if (m_c.srcBlend == D3DBLEND_BOTHSRCALPHA) {
                sf = s[3];
                df = 255 - s[3];
            } else if (m_c.srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
                sf = 255 - s[3];
                df = s[3];
            }
            // For example, a source channel of 200 with alpha 128 over a destination of 100 under
            // SRCALPHA/INVSRCALPHA gives (200·128 + 100·127)/255 = 150.2, which rounds to 150.
            out[i] = Round255((s[i] * sf + dst[i] * df) / 255.0);
        }
        return true;
    }

private:
    // Returns false for a keyed texel, and also fills it with zeros so a bilinear blend can still
    // read it.
    bool Texel(int x, int y, int t[4]) const
    {
        // Texels are row-major, tw to a row, the same layout Fill writes into the texture.
        const DWORD p = m_texels[static_cast<size_t>(y * m_tw + x)];
        const DWORD colourBits = m_tf.dwRBitMask | m_tf.dwGBitMask | m_tf.dwBBitMask;
        // Only colour bits are compared, so a texel whose alpha differs from the key's still
        // matches.
        if (m_c.key && (p & colourBits) == (m_key & colourBits)) {
            t[0] = t[1] = t[2] = t[3] = 0;
            return false;
        }
        t[0] = Widen(p, m_tf.dwRBitMask);
        t[1] = Widen(p, m_tf.dwGBitMask);
        t[2] = Widen(p, m_tf.dwBBitMask);
        t[3] = Widen(p, m_tf.dwRGBAlphaBitMask);
        return true;
    }
    // Point sampling takes floor(u·tw), clamped to the last texel. With tw = 8, u = 0.99 gives
    // texel 7, and u = 1 gives 8, clamped to 7.
    bool Sample(double u, double v, bool linear, int t[4]) const
    {
        if (!linear)
            return Texel(std::clamp(static_cast<int>(std::floor(u * m_tw)), 0, m_tw - 1),
                         std::clamp(static_cast<int>(std::floor(v * m_th)), 0, m_th - 1), t);
        // Texel centres sit at half-texel positions, and the position is clamped to the edge
        // centres. With tw = 8, u = 0.5 gives su = 3.5, so x0 = 3, x1 = 4 and fx = 0.5. u = 0.02
        // clamps su to 0, giving fx = 0.
        const double su = std::clamp(u * m_tw - 0.5, 0.0, m_tw - 1.0), sv = std::clamp(v * m_th - 0.5, 0.0, m_th - 1.0);
        const int x0 = static_cast<int>(su), y0 = static_cast<int>(sv);
        const int x1 = std::min(x0 + 1, m_tw - 1), y1 = std::min(y0 + 1, m_th - 1);
        const double fx = su - x0, fy = sv - y0;
        int a[4], b[4], c[4], d[4];
        // The bitwise or makes all four Texel calls run, so a to d are filled before the sum reads
        // them. Keyed texels enter the sum as zero with their weight. The pixel is dropped only
        // when no unkeyed texel has a weight above zero.
        const bool any = (Texel(x0, y0, a) && (1 - fx) * (1 - fy) > 0) | (Texel(x1, y0, b) && fx * (1 - fy) > 0) |
                         (Texel(x0, y1, c) && (1 - fx) * fy > 0) | (Texel(x1, y1, d) && fx * fy > 0);
        if (!any)
            return false;
        for (int i = 0; i < 4; ++i)
            t[i] = Round255((a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy);
        return true;
    }
    // The low four bits pick the source: texture, factor, or else the diffuse. At stage 0 the
    // diffuse also serves as current. Alpha replicate reads index 3 for every channel, and
    // complement is applied after that.
    int Arg(DWORD arg, const int d[4], const int t[4], int ch) const
    {
        const int* from = (arg & 15) == D3DTA_TEXTURE ? t : (arg & 15) == D3DTA_TFACTOR ? m_factor : d;
        const int v = from[(arg & D3DTA_ALPHAREPLICATE) ? 3 : ch];
        return (arg & D3DTA_COMPLEMENT) ? 255 - v : v;
    }
    // a and b are the two arguments for one channel, da is the diffuse alpha and ta the texture
    // alpha. ADDSIGNED of 100 and 60 gives 32. ADDSIGNED2X of the same gives 2·160 − 255 = 65.
    int Op(DWORD op, int a, int b, int da, int ta) const
    {
        switch (op) {
        case D3DTOP_SELECTARG1: return a;
        case D3DTOP_SELECTARG2: return b;
        case D3DTOP_MODULATE: return Mul(a, b);
        case D3DTOP_MODULATE2X: return std::min(255, 2 * Mul(a, b));
        case D3DTOP_MODULATE4X: return std::min(255, 4 * Mul(a, b));
        case D3DTOP_ADD: return std::min(255, a + b);
        case D3DTOP_ADDSIGNED: return std::clamp(a + b - 128, 0, 255);
        case D3DTOP_ADDSIGNED2X: return std::clamp(2 * (a + b) - 255, 0, 255);
        case D3DTOP_SUBTRACT: return std::max(0, a - b);
        case D3DTOP_ADDSMOOTH: return std::clamp(a + b - Mul(a, b), 0, 255);
        case D3DTOP_BLENDDIFFUSEALPHA:
        // At stage 0 the current alpha is the diffuse alpha, so both ops weigh a by da.
        case D3DTOP_BLENDCURRENTALPHA: return Round255((a * da + b * (255.0 - da)) / 255.0);
        case D3DTOP_BLENDTEXTUREALPHA: return Round255((a * ta + b * (255.0 - ta)) / 255.0);
        case D3DTOP_BLENDFACTORALPHA: return Round255((a * m_factor[3] + b * (255.0 - m_factor[3])) / 255.0);
        // The premultiplied form: b is scaled by the complement of the texture alpha, then added
        // to a. With a = 100, b = 200 and ta = 64, Mul(200, 191) is 150, giving 250.
        case D3DTOP_BLENDTEXTUREALPHAPM: return std::min(255, a + Mul(b, 255 - ta));
        }
        return -1;
    }
    // Compares the stage alpha with the case's reference. ALWAYS, which has no case of its own,
    // passes through the fallback like any other value.
    bool Passes(int a) const
    {
        const int r = m_c.alphaRef;
        switch (m_c.alphaFunc) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return a < r;
        case D3DCMP_EQUAL: return a == r;
        case D3DCMP_LESSEQUAL: return a <= r;
        case D3DCMP_GREATER: return a > r;
        case D3DCMP_NOTEQUAL: return a != r;
        case D3DCMP_GREATEREQUAL: return a >= r;
        }
        return true;
    }
    // Factors are in 0..255 units, and Pixel divides by 255. The targets have no alpha, so
    // destination alpha counts as full: DESTALPHA is 255, INVDESTALPHA is 0, and SRCALPHASAT, the
    // lesser of source alpha and one minus destination alpha, is 0.
    static double Factor(DWORD f, int ch, const int s[4], const int d[3])
    {
        switch (f) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 255;
        case D3DBLEND_SRCCOLOR: return s[ch];
        case D3DBLEND_INVSRCCOLOR: return 255 - s[ch];
        case D3DBLEND_SRCALPHA: return s[3];
        case D3DBLEND_INVSRCALPHA: return 255 - s[3];
        case D3DBLEND_DESTALPHA: return 255;
        case D3DBLEND_INVDESTALPHA: return 0;
        case D3DBLEND_DESTCOLOR: return d[ch];
        case D3DBLEND_INVDESTCOLOR: return 255 - d[ch];
        case D3DBLEND_SRCALPHASAT: return 0;
        }
        return -1;
    }

    // Held by reference, not copied. See the constructor.
    const Case& m_c;
    const std::vector<DWORD>& m_texels;
    int m_tw, m_th;
    DDPIXELFORMAT m_tf;
    DWORD m_key;
    int m_factor[4];
};

class D3DRaster : public d3d_test::D3DFixture {
public:
    // After the surfaces, the Direct3D interface and the DirectDraw object are released, the test
    // switches are reset again, as SetUp does before each test.
    void TearDown() override
    {
        D3DFixture::TearDown();
        winapi::ddraw_testing::Reset();
    }
    // Reads the whole surface row by row, stepping by its pitch. Each pixel's bytes are copied
    // into the low bytes of a DWORD. The result is width·height values, row-major, the layout Fill
    // takes.
    static std::vector<DWORD> Pixels(IDirectDrawSurface7* s)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
        const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
        std::vector<DWORD> out;
        for (DWORD y = 0; y < d.dwHeight; ++y)
            for (DWORD x = 0; x < d.dwWidth; ++x) {
                DWORD p = 0;
                std::memcpy(&p, static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * bytes, static_cast<size_t>(bytes));
                out.push_back(p);
            }
        s->Unlock(nullptr);
        return out;
    }
    // The inverse of Pixels. pixels must hold at least width·height values. Only the format's byte
    // count is copied from each value, so the upper half of a 16-bit entry and the top byte of a
    // 24-bit one are dropped.
    static void Fill(IDirectDrawSurface7* s, const std::vector<DWORD>& pixels)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
        const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
        for (DWORD y = 0; y < d.dwHeight; ++y)
            for (DWORD x = 0; x < d.dwWidth; ++x)
                std::memcpy(static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * bytes, &pixels[y * d.dwWidth + x],
                            static_cast<size_t>(bytes));
        s->Unlock(nullptr);
    }
    // A software RGB device that draws into target. A failed creation is recorded, and the null
    // pointer is returned.
    IDirect3DDevice7* Device(IDirectDrawSurface7* target)
    {
        IDirect3DDevice7* device = nullptr;
        EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &device), DD_OK);
        return device;
    }
    // Lays each vertex out in vertex-format order: x, y, z = 0 and rhw = 1 as four floats, then
    // the 4-byte colour if DIFFUSE is set, then u and v if TEX1 is set. The stride is 16, 20, 24
    // or 28 bytes.
    static std::vector<BYTE> Pack(const Case& c)
    {
        std::vector<BYTE> out;
        for (const V& v : c.vertices) {
            const float head[4] = {v.x, v.y, 0, 1};
            out.insert(out.end(), reinterpret_cast<const BYTE*>(head), reinterpret_cast<const BYTE*>(head) + 16);
            if (c.fvf & D3DFVF_DIFFUSE)
                out.insert(out.end(), reinterpret_cast<const BYTE*>(&v.colour), reinterpret_cast<const BYTE*>(&v.colour) + 4);
            if (c.fvf & D3DFVF_TEX1) {
                const float uv[2] = {v.u, v.v};
                out.insert(out.end(), reinterpret_cast<const BYTE*>(uv), reinterpret_cast<const BYTE*>(uv) + 8);
            }
        }
        return out;
    }
    // Sets every state the case controls, defaults included. Alpha test and blending are enabled
    // from the case's 0-means-off fields, and both filters get the same value, so the reference's
    // single linear flag holds whichever the device uses.
    void Apply(IDirect3DDevice7* device, const Case& c)
    {
        device->SetRenderState(D3DRENDERSTATE_SHADEMODE, c.shade);
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, c.cull);
        device->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, c.factor);
        device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, c.key);
        device->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, c.alphaFunc != 0);
        device->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, c.alphaFunc);
        device->SetRenderState(D3DRENDERSTATE_ALPHAREF, static_cast<DWORD>(c.alphaRef));
        device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, c.srcBlend != 0);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.srcBlend);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.destBlend);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.alphaArg2);
        const DWORD filter = c.linear ? D3DTFG_LINEAR : D3DTFG_POINT;
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    }
    // The strip q of a texture of tw x th texels drawn into an ow x oh target of random bytes
    // (from seed), by the general loop alone or with the fast spans; the target's pixels.
    std::vector<DWORD> DrawnStrip(const Case& q, const DDPIXELFORMAT& texturePf, const std::vector<DWORD>& texels,
                                  int tw, int th, const DDPIXELFORMAT& targetPf, int ow, int oh, unsigned seed,
                                  bool general)
    {
        // The switch is set only around this one draw and cleared before returning, so the
        // caller's next draw uses the fast spans unless told otherwise.
        winapi::ddraw_testing::Current().noFastSpans = general;
        IDirectDrawSurface7* texture = Surface(tw, th, texturePf, DDSCAPS_TEXTURE);
        Fill(texture, texels);
        IDirectDrawSurface7* surface = Surface(ow, oh, targetPf, DDSCAPS_3DDEVICE);
        // Each draw of the same seed starts from identical target bytes. That lets blended and
        // untouched pixels of the general and fast draws be compared byte for byte.
        std::vector<DWORD> before(static_cast<size_t>(ow * oh));
        std::mt19937 same(seed);
        for (DWORD& p : before)
            p = static_cast<DWORD>(same());
        Fill(surface, before);
        IDirect3DDevice7* device = Device(surface);
        Apply(device, q);
        device->SetTexture(0, texture);
        std::vector<BYTE> packed = Pack(q);
        // The count is fixed at four, so this helper serves only four-vertex cases: the quads as
        // strips and the far-vertex fans.
        EXPECT_EQ(device->DrawPrimitive(q.type, q.fvf, packed.data(), 4, 0), DD_OK);
        device->SetTexture(0, nullptr);
        device->Release();
        winapi::ddraw_testing::Current().noFastSpans = false;
        return Pixels(surface);
    }
};

// Target size for the table test. Coverage scans exactly this area, and the far-vertex test draws
// into it as well.
constexpr LONG kW = 24, kH = 20;

// The reference picture of a case: which pixels each primitive covers, and their colours.
struct Covered {
    // One pixel the reference expects a primitive to cover, with its interpolated diffuse in
    // 0..255 doubles, its texture coordinate and the case's filter.
    LONG x, y;
    double diffuse[4];
    double u, v;
    bool linear;
};

// Twice the signed area of abc. With y pointing down the screen, a positive value means clockwise:
// (0,0), (1,0), (0,1) gives +1.
double Cross(const V& a, const V& b, const V& c)
{
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Splits an ARGB value into red, green, blue and alpha.
void Colour(DWORD c, double out[4])
{
    out[0] = c >> 16 & 0xFF;
    out[1] = c >> 8 & 0xFF;
    out[2] = c & 0xFF;
    out[3] = c >> 24;
}

// The reference rasteriser. Covered pixels are listed in the order the primitives are drawn, so
// the table test can apply overlapping ones in sequence. Pixels outside the target may appear for
// points and lines and are skipped by the caller.
std::vector<Covered> Coverage(const Case& c, int tw, int th)
{
    std::vector<Covered> out;
    const auto& vs = c.vertices;
    const bool flat = c.shade == D3DSHADE_FLAT;
    // Without a diffuse colour a vertex is opaque white; without texture coordinates its u and v
    // are 0.
    auto colourOf = [&](const V& v, double o[4]) { Colour((c.fvf & D3DFVF_DIFFUSE) ? v.colour : 0xFFFFFFFF, o); };
    auto uvOf = [&](const V& v, double& u, double& w) {
        u = (c.fvf & D3DFVF_TEX1) ? v.u : 0;
        w = (c.fvf & D3DFVF_TEX1) ? v.v : 0;
    };
    auto point = [&](const V& a) {
        // A point covers the pixel its position rounds to, half up. (0.4, 0.6) gives (0, 1), and
        // (10.5, 10.5) gives (11, 11). (23.49, 19.5) gives (23, 20), below the 20-row target.
        Covered p{static_cast<LONG>(std::floor(a.x + 0.5)), static_cast<LONG>(std::floor(a.y + 0.5)), {}, 0, 0, c.linear};
        colourOf(a, p.diffuse);
        uvOf(a, p.u, p.v);
        out.push_back(p);
    };
    // The axis with the larger extent is major, with ties going to x. One pixel is drawn per major
    // step, from the rounded start to the rounded end inclusive, and the minor coordinate is
    // rounded along the line. From (1.2, 1.6) to (20.7, 8.2), columns 1 to 21 are drawn.
    auto line = [&](const V& a, const V& b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const bool xm = std::abs(dx) >= std::abs(dy);
        const double s0 = xm ? a.x : a.y, ds = xm ? dx : dy;
        const LONG p0 = static_cast<LONG>(std::floor(s0 + 0.5)), p1 = static_cast<LONG>(std::floor(s0 + ds + 0.5));
        for (LONG m = std::min(p0, p1); m <= std::max(p0, p1); ++m) {
            // t is clamped so a column rounded outside the segment takes the end values. Column 1
            // above gives t = 0 and row 2. A zero-length segment draws one pixel with t = 0, as
            // the line strip's repeated last vertex does.
            const double t = ds == 0 ? 0 : std::clamp((m - s0) / ds, 0.0, 1.0);
            const LONG minor = static_cast<LONG>(std::floor((xm ? a.y + t * dy : a.x + t * dx) + 0.5));
            Covered p{xm ? m : minor, xm ? minor : m, {}, 0, 0, c.linear};
            double ca[4], cb[4];
            colourOf(a, ca);
            colourOf(b, cb);
            for (int i = 0; i < 4; ++i)
                p.diffuse[i] = flat ? ca[i] : ca[i] + t * (cb[i] - ca[i]);
            double ua, va, ub, vb;
            uvOf(a, ua, va);
            uvOf(b, ub, vb);
            p.u = ua + t * (ub - ua);
            p.v = va + t * (vb - va);
            out.push_back(p);
        }
    };
    // lead supplies the flat colour. reversed flips the winding of odd strip triangles before
    // culling.
    auto triangle = [&](const V& a, const V& b, const V& cc, const V& lead, bool reversed) {
        const double area = Cross(a, b, cc);
        if (area == 0)
            return;
        // CW culling removes triangles that are clockwise on screen, and CCW culling removes the
        // others. A zero-area triangle has already been dropped.
        const bool cw = (area > 0) != reversed;
        if ((c.cull == D3DCULL_CW && cw) || (c.cull == D3DCULL_CCW && !cw))
            return;
        const V* p[3] = {&a, &b, &cc};
        // The vertices are reordered so the area is positive, making every edge function positive
        // inside.
        if (area < 0)
            std::swap(p[1], p[2]);
        const double A = std::abs(area);
        double texelArea = 0;
        {
            double u[3], w[3];
            for (int k = 0; k < 3; ++k)
                uvOf(*p[k], u[k], w[k]);
            texelArea = std::abs(((u[1] - u[0]) * (w[2] - w[0]) - (w[1] - w[0]) * (u[2] - u[0])) * tw * th);
        }
        (void)texelArea;
        // Pixel centres sit at integer coordinates, matching the rounding used for points and
        // lines, so each pixel is tested at (x, y).
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) {
                double e[3];
                bool inside = true;
                for (int i = 0; i < 3; ++i) {
                    const V& f = *p[(i + 1) % 3];
                    const V& t = *p[(i + 2) % 3];
                    const double dx = static_cast<double>(t.x) - f.x, dy = static_cast<double>(t.y) - f.y;
                    // e[i] is the edge function of the edge opposite vertex i, which is twice the
                    // area of the sub-triangle at the pixel. Divided by A, it gives vertex i's
                    // barycentric weight, and the three weights sum to 1.
                    e[i] = dx * (y - f.y) - dy * (x - f.x);
                    // A centre exactly on an edge counts only for a top edge (horizontal, running
                    // +x) or a left edge (dy < 0 after reordering), so a shared edge is drawn by
                    // one triangle only. For (0,0), (1,0), (0,1), the x = 0 and y = 0 edges
                    // qualify, and the hypotenuse does not.
                    const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
                    inside = inside && (e[i] > 0 || (e[i] == 0 && topLeft));
                }
                if (!inside)
                    continue;
                Covered q{x, y, {}, 0, 0, c.linear};
                double col[3][4], u[3], w[3];
                for (int k = 0; k < 3; ++k) {
                    colourOf(*p[k], col[k]);
                    uvOf(*p[k], u[k], w[k]);
                }
                double lc[4];
                colourOf(lead, lc);
                for (int i = 0; i < 4; ++i)
                    q.diffuse[i] = flat ? lc[i] : (e[0] * col[0][i] + e[1] * col[1][i] + e[2] * col[2][i]) / A;
                q.u = (e[0] * u[0] + e[1] * u[1] + e[2] * u[2]) / A;
                q.v = (e[0] * w[0] + e[1] * w[1] + e[2] * w[2]) / A;
                out.push_back(q);
            }
    };
    // Primitive assembly. Lists ignore leftover vertices. A list or strip triangle takes its flat
    // colour from its first vertex, but a fan triangle takes it from its second vertex, not the
    // centre. Odd strip triangles have their winding flipped.
    switch (c.type) {
    case D3DPT_POINTLIST:
        for (const V& v : vs)
            point(v);
        break;
    case D3DPT_LINELIST:
        for (size_t i = 0; i + 1 < vs.size(); i += 2)
            line(vs[i], vs[i + 1]);
        break;
    case D3DPT_LINESTRIP:
        for (size_t i = 0; i + 1 < vs.size(); ++i)
            line(vs[i], vs[i + 1]);
        break;
    case D3DPT_TRIANGLELIST:
        for (size_t i = 0; i + 2 < vs.size(); i += 3)
            triangle(vs[i], vs[i + 1], vs[i + 2], vs[i], false);
        break;
    case D3DPT_TRIANGLESTRIP:
        for (size_t i = 0; i + 2 < vs.size(); ++i)
            triangle(vs[i], vs[i + 1], vs[i + 2], vs[i], (i & 1) != 0);
        break;
    case D3DPT_TRIANGLEFAN:
        for (size_t i = 1; i + 1 < vs.size(); ++i)
            triangle(vs[0], vs[i], vs[i + 1], vs[i], false);
        break;
    }
    return out;
}

// The three vertex formats the cases use: texture only, colour only, or both.
const DWORD kTex = D3DFVF_XYZRHW | D3DFVF_TEX1, kCol = D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
            kBoth = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Triangles at quarter-pixel positions (no pixel centre on an edge) unless a case wants ties.
const std::vector<V> kTri = {{2.25f, 1.75f, 0, 0, 0xFFFF0000}, {21.6f, 4.3f, 1, 0.1f, 0x8000FF00},
                             {6.4f, 18.2f, 0.2f, 1, 0x200000FF}};
// Two triangles covering most of the target. The vertex alphas run from FF down to 00, so blends
// and alpha-modulated stages see a range.
const std::vector<V> kQuadStrip = {{1.3f, 1.2f, 0, 0, 0xFF102030}, {22.2f, 2.4f, 1, 0, 0xC0F0E0D0},
                                   {0.7f, 18.6f, 0, 1, 0x40805020}, {20.9f, 19.3f, 1, 1, 0x00FFFFFF}};

// Builds the table. Each entry is drawn into every target format by the test below.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    auto add = [&](Case c) { cases.push_back(std::move(c)); };
    // Two of the points fall off the target and one rounds onto its last row's edge. The full
    // initialiser ends with texture off.
    add({"points of colour", D3DPT_POINTLIST, kCol,
         {{0.4f, 0.6f, 0, 0, 0xFF112233}, {23.49f, 19.5f, 0, 0, 0x80FFFFFF}, {10.5f, 10.5f, 0, 0, 0x12345678},
          {-3, 5, 0, 0, 0xFFFFFFFF}, {5, 30, 0, 0, 0xFFFFFFFF}},
         false, D3DSHADE_GOURAUD, D3DCULL_NONE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
         D3DTA_TEXTURE, D3DTA_CURRENT, 0xFFFFFFFF, false, false, 0, 0, 0, 0, false});
    // These vertex colours are unused, because kTex has no diffuse and Coverage takes white.
    add({"textured points", D3DPT_POINTLIST, kTex,
         {{1, 1, 0.05f, 0.05f, 0}, {7.7f, 3.2f, 0.5f, 0.9f, 0}, {20, 15, 0.99f, 0.3f, 0}}, false});
    // Flat lines take each segment's first vertex colour. texture is set afterwards because it is
    // the last member.
    Case lines{"line list flat", D3DPT_LINELIST, kCol,
               {{1.2f, 1.6f, 0, 0, 0xFF00FF00}, {20.7f, 8.2f, 0, 0, 0xFF0000FF}, {3.3f, 2.5f, 0, 0, 0xFFFF00FF},
                {7.6f, 18.4f, 0, 0, 0xFF00FFFF}},
               false, D3DSHADE_FLAT};
    lines.texture = false;
    add(lines);
    // The last segment repeats a vertex, giving a zero-length line that draws one pixel a second
    // time; touched counts it twice.
    Case strip{"line strip gouraud", D3DPT_LINESTRIP, kCol,
               {{0.2f, 0.2f, 0, 0, 0xFF000000}, {23.1f, 19.3f, 0, 0, 0xFFFFFFFF}, {2.1f, 17.8f, 0, 0, 0xFF804020},
                {2.1f, 17.8f, 0, 0, 0xFF804020}},
               true};
    strip.texture = false;
    add(strip);
    add({"textured line", D3DPT_LINELIST, kTex, {{1.3f, 10.2f, 0, 0.5f, 0}, {22.6f, 12.1f, 1, 0.5f, 0}}, false});
    Case flatTri{"flat triangle no texture", D3DPT_TRIANGLELIST, kCol, kTri, false, D3DSHADE_FLAT};
    flatTri.texture = false;
    add(flatTri);
    Case gouraudTri{"gouraud triangle no texture", D3DPT_TRIANGLELIST, kCol, kTri, true};
    gouraudTri.texture = false;
    add(gouraudTri);
    // interpolates covers u and v here, within one step of the target channel.
    add({"point-sampled triangle", D3DPT_TRIANGLELIST, kTex, kTri, true});
    add({"bilinear strip", D3DPT_TRIANGLESTRIP, kTex, kQuadStrip, true, D3DSHADE_GOURAUD, D3DCULL_NONE,
         D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0xFFFFFFFF,
         true});
    // Both triangles of kQuadStrip are clockwise once the odd one is flipped. The first has cross
    // 20.9·17.4 + 1.2·0.6 > 0, and the second has a negative cross but is reversed. So CW culling
    // removes the whole strip, and CCW culling keeps it all.
    add({"strip culled clockwise", D3DPT_TRIANGLESTRIP, kTex, kQuadStrip, true, D3DSHADE_GOURAUD, D3DCULL_CW});
    add({"strip culled counter-clockwise", D3DPT_TRIANGLESTRIP, kTex, kQuadStrip, true, D3DSHADE_GOURAUD, D3DCULL_CCW});
    // The fan's first triangle, from (12,10) to (1.3,1.1) to (22.6,1.7), has a positive cross and
    // so is clockwise, which CCW culling keeps. Flat colour comes from each triangle's second
    // vertex.
    add({"fan flat from the second vertex", D3DPT_TRIANGLEFAN, kBoth,
         {{12, 10, 0.52f, 0.47f, 0xFFFFFFFF}, {1.3f, 1.1f, 0, 0, 0xFFFF0000}, {22.6f, 1.7f, 1, 0, 0xFF00FF00},
          {21.2f, 18.9f, 1, 1, 0xFF0000FF}, {0.6f, 17.7f, 0, 1, 0xFF808080}},
         true, D3DSHADE_FLAT, D3DCULL_CCW});
    // Stage operations over a gouraud-coloured, textured triangle.
    const DWORD ops[] = {D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X, D3DTOP_MODULATE4X, D3DTOP_ADD, D3DTOP_ADDSIGNED,
                         D3DTOP_ADDSIGNED2X, D3DTOP_SUBTRACT, D3DTOP_ADDSMOOTH, D3DTOP_BLENDDIFFUSEALPHA,
                         D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BLENDFACTORALPHA, D3DTOP_BLENDTEXTUREALPHAPM,
                         D3DTOP_BLENDCURRENTALPHA};
    // Each op drives both colour and alpha, with the diffuse as the second argument. The result is
    // blended by its own alpha, so a wrong alpha also shows in the colour.
    for (DWORD op : ops) {
        Case c{"stage op", D3DPT_TRIANGLELIST, kBoth, kTri, true};
        c.colorOp = op;
        c.alphaOp = op;
        c.colorArg2 = D3DTA_DIFFUSE;
        c.alphaArg1 = D3DTA_TEXTURE;
        c.alphaArg2 = D3DTA_DIFFUSE;
        // Its alpha, 0x90, is what BLENDFACTORALPHA weighs by.
        c.factor = 0x9040C0E0;
        c.srcBlend = D3DBLEND_SRCALPHA;
        c.destBlend = D3DBLEND_INVSRCALPHA;
        add(c);
    }
    // Colour is the complemented factor times the texture alpha replicated, so factor red 0x20
    // enters as 0xDF. Alpha is the complemented texture alpha times the factor alpha 0x7F.
    Case args{"factor, complement and alpha replicate", D3DPT_TRIANGLELIST, kBoth, kTri, true};
    args.colorArg1 = D3DTA_TFACTOR | D3DTA_COMPLEMENT;
    args.colorArg2 = D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE;
    args.alphaOp = D3DTOP_MODULATE;
    args.alphaArg1 = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
    args.alphaArg2 = D3DTA_TFACTOR;
    args.factor = 0x7F20A0FF;
    add(args);
    // With point filtering a keyed texel drops its pixel. With bilinear filtering it only drops
    // the pixel when no unkeyed neighbour has weight.
    for (bool linear : {false, true}) {
        Case key{"colour key", D3DPT_TRIANGLESTRIP, kTex, kQuadStrip, true};
        key.key = true;
        key.linear = linear;
        key.srcBlend = D3DBLEND_SRCALPHA;
        key.destBlend = D3DBLEND_INVSRCALPHA;
        add(key);
    }
    // The reference 0x80 lies between kTri's vertex alphas of FF, 80 and 20, so the interpolated
    // alpha falls on both sides of it.
    const DWORD funcs[] = {D3DCMP_NEVER, D3DCMP_LESS, D3DCMP_EQUAL, D3DCMP_LESSEQUAL,
                           D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    for (DWORD f : funcs) {
        Case c{"alpha test", D3DPT_TRIANGLELIST, kCol, kTri, true};
        c.texture = false;
        c.alphaFunc = f;
        c.alphaRef = 0x80;
        add(c);
    }
    // Every source blend from ZERO to BOTHINVSRCALPHA, each paired with a destination blend from 1
    // to 11 by src·5 % 11 + 1. For example, 1 pairs with 6, 2 with 11 and 3 with 5. Under the BOTH
    // modes the destination blend is ignored.
    for (DWORD src = D3DBLEND_ZERO; src <= D3DBLEND_BOTHINVSRCALPHA; ++src) {
        Case c{"blend", D3DPT_TRIANGLESTRIP, kBoth, kQuadStrip, true};
        c.srcBlend = src;
        c.destBlend = src * 5 % 11 + 1;
        c.alphaOp = D3DTOP_MODULATE;
        c.alphaArg2 = D3DTA_DIFFUSE;
        add(c);
    }
    return cases;
}

TEST_F(D3DRaster, EveryCaseFollowsTheReferenceInEveryFormat)
{
    const auto cases = Cases();
    std::mt19937 random(41);
    for (const Format& target : kTargets)
        for (size_t n = 0; n < cases.size(); ++n) {
            const Case& c = cases[n];
            // The texture format cycles with the case index.
            const Format& tf = kTextures[n % std::size(kTextures)];
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(n) + ", texture " + tf.name + " -> " + target.name);
            const int tw = 8, th = 6;
            std::vector<DWORD> texels(tw * th);
            for (DWORD& t : texels)
                t = static_cast<DWORD>(random()) & (tf.pf.dwRGBBitCount == 32 ? 0xFFFFFFFFu : 0xFFFFu);
            // Texel 9's value becomes the key, and every fourth texel takes it too. With tw = 8
            // that keys columns 0 and 4 of every row plus texel 9 itself.
            const DWORD keyValue = texels[9];
            for (size_t i = 0; i < texels.size(); i += 4)
                texels[i] = keyValue;
            IDirectDrawSurface7* texture = Surface(tw, th, tf.pf, DDSCAPS_TEXTURE);
            Fill(texture, texels);
            // The low and high key are equal, so only that one value is keyed. It is set on every
            // texture but acts only when a case enables colour keying.
            DDCOLORKEY key{keyValue, keyValue};
            texture->SetColorKey(DDCKEY_SRCBLT, &key);
            IDirectDrawSurface7* surface = Surface(kW, kH, target.pf, DDSCAPS_3DDEVICE);
            std::vector<DWORD> before(kW * kH);
            // Only 32-bit targets keep 24 random bits. The 24-bit and 16-bit targets keep 16, so
            // any byte above bit 15 starts as zero.
            for (DWORD& p : before)
                p = static_cast<DWORD>(random()) & (target.pf.dwRGBBitCount == 32 ? 0xFFFFFF : 0xFFFF);
            Fill(surface, before);
            IDirect3DDevice7* device = Device(surface);
            Apply(device, c);
            device->SetTexture(0, c.texture ? texture : nullptr);
            std::vector<BYTE> packed = Pack(c);
            ASSERT_EQ(device->DrawPrimitive(c.type, c.fvf, packed.data(), static_cast<DWORD>(c.vertices.size()), 0),
                      DD_OK);
            device->SetTexture(0, nullptr);
            device->Release();
            // The reference, in the order the device draws.
            std::vector<DWORD> want = before;
            std::vector<int> touched(kW * kH, 0);
            const Reference ref(c, texels, tw, th, tf.pf, keyValue);
            for (const Covered& p : Coverage(c, tw, th)) {
                if (p.x < 0 || p.y < 0 || p.x >= kW || p.y >= kH)
                    continue;
                DWORD& w = want[static_cast<size_t>(p.y * kW + p.x)];
                // The destination is widened to 8 bits per channel the same way the texture is,
                // then narrowed back by truncation.
                const int dst[3] = {Widen(w, target.pf.dwRBitMask), Widen(w, target.pf.dwGBitMask),
                                    Widen(w, target.pf.dwBBitMask)};
                int rgb[3];
                if (ref.Pixel(p.diffuse, p.u, p.v, p.linear, dst, rgb)) {
                    w = Narrow(target.pf, rgb);
                    ++touched[static_cast<size_t>(p.y * kW + p.x)];
                }
            }
            const std::vector<DWORD> got = Pixels(surface);
            const DWORD masks[3] = {target.pf.dwRBitMask, target.pf.dwGBitMask, target.pf.dwBBitMask};
            int wrong = 0;
            // Each colour channel is compared at the target's own width, so slack is counted in
            // target steps.
            for (size_t i = 0; i < got.size(); ++i)
                for (DWORD m : masks) {
                    const int a = static_cast<int>((got[i] & m) >> std::countr_zero(m));
                    const int b = static_cast<int>((want[i] & m) >> std::countr_zero(m));
                    // A pixel drawn twice (lines meeting, blending twice) may carry its rounding on.
                    const int slack = c.interpolates ? touched[i] : 0;
                    // Every mismatch is counted, but only the first three are reported.
                    if (std::abs(a - b) > slack && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << " got " << std::hex << got[i] << " want "
                                      << want[i];
                }
            EXPECT_EQ(wrong, 0);
        }
}

// Runs check at every SIMD level and, at the AVX2 one, with the 512-bit twins allowed or not and
// texels read by gathers or single loads (so each of the fast rows' samplers runs on a machine
// that has it), naming the choice.
template <class Check> void ForEachSampler(Check&& check)
{
    for (SimdLevel level : kAllSimdLevels)
        for (bool wide : {false, true})
            for (bool gathers : {false, true}) {
                if (level != SimdLevel::Avx2 && (wide || gathers))
                    continue; // the choices matter only to the AVX2 level's rows
                const ScopedSimdLevel scoped(level);
                const ScopedAvx512 twins(wide);
                const ScopedGathers reads(gathers);
                check("level " + std::to_string(static_cast<int>(level)) + (wide ? ", 512-bit" : "") +
                      (gathers ? ", gathers" : ""));
            }
}

TEST_F(D3DRaster, FastSpansGiveTheGeneralLoopsPixels)
{
    // Random quads (turned and scaled, 1:1 at any sub-pixel offset, flat in any colour or
    // Gouraud) of every texture format, both filters and with and without blending, into every
    // target: the general loop alone and the fast spans at every SIMD level give the same bytes.
    std::mt19937 random(5);
    // Angles up to 6.3 radians turn a quad through a full circle.
    std::uniform_real_distribution<float> unit(0, 1);
    for (const Format& target : kTargets)
        for (const Format& tf : kTextures)
            for (bool linear : {false, true})
                for (bool blend : {false, true})
                    for (int n = 0; n < 6; ++n) {
                        SCOPED_TRACE(std::string(tf.name) + " -> " + target.name + (linear ? " bilinear" : " point") +
                                     (blend ? " blended" : "") + " quad " + std::to_string(n));
                        const int tw = 13, th = 9;
                        std::vector<DWORD> texels(tw * th);
                        for (DWORD& t : texels)
                            t = static_cast<DWORD>(random());
                        // Quads 0-2 turned and scaled, 3-5 1:1 (a texel a pixel); 0 and 3 white.
                        const bool oneToOne = n >= 3;
                        const float a = oneToOne ? 0.0f : unit(random) * 6.3f;
                        // Centres lie near (30 to 34, 20 to 24) in a 60×40 target. With
                        // half-widths up to 28, turned quads can cross the target's edges.
                        const float cx = 30 + unit(random) * 4, cy = 20 + unit(random) * 4;
                        // A 1:1 quad's half-sizes are half the texture's, so it spans 13×9 pixels,
                        // one texel to a pixel, at the random sub-pixel centre.
                        const float rx = oneToOne ? tw / 2.0f : 8 + unit(random) * 20;
                        const float ry = oneToOne ? th / 2.0f : rx * (0.7f + unit(random) * 0.6f);
                        const float c = std::cos(a), s = std::sin(a);
                        auto corner = [&](float sx, float sy, float u, float v, DWORD colour) {
                            return V{cx + sx * rx * c - sy * ry * s, cy + sx * rx * s + sy * ry * c, u, v, colour};
                        };
                        // Quads 0 and 3 are white. Quad 2 gets a random colour at each corner, and
                        // the others get one random flat colour.
                        const DWORD flat = n == 0 || n == 3 ? 0xFFFFFFFF : static_cast<DWORD>(random());
                        const bool gouraud = n == 2;
                        auto colour = [&]() { return gouraud ? static_cast<DWORD>(random()) : flat; };
                        // Corners in strip order: top-left, top-right, bottom-left, bottom-right
                        // of the unturned quad. Texture and diffuse are modulated for both colour
                        // and alpha.
                        Case q{"random", D3DPT_TRIANGLESTRIP, kBoth,
                               {corner(-1, -1, 0, 0, colour()), corner(1, -1, 1, 0, colour()),
                                corner(-1, 1, 0, 1, colour()), corner(1, 1, 1, 1, colour())},
                               true};
                        q.linear = linear;
                        q.alphaOp = D3DTOP_MODULATE;
                        q.alphaArg2 = D3DTA_DIFFUSE;
                        q.colorArg2 = D3DTA_DIFFUSE;
                        if (blend) {
                            q.srcBlend = D3DBLEND_SRCALPHA;
                            q.destBlend = D3DBLEND_INVSRCALPHA;
                        }
                        auto draw = [&](bool general) {
                            return DrawnStrip(q, tf.pf, texels, tw, th, target.pf, 60, 40, static_cast<unsigned>(n),
                                              general);
                        };
                        // The general loop's picture is drawn once and compared with every sampler
                        // choice.
                        const std::vector<DWORD> general = draw(true);
                        ForEachSampler(
                            [&](const std::string& sampler) { EXPECT_EQ(draw(false), general) << sampler; });
                    }
}

TEST_F(D3DRaster, LongTurnedBilinearRowsGiveTheGeneralLoopsPixels)
{
    // Turned and scaled quads wider than the fast rows' steps, partly off the target, of 4-byte
    // textures with alpha clear, opaque and between (in runs), blended and not, into x888: the
    // fast rows at every SIMD level give the general loop's bytes.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0, 1);
    // Odd texture sizes and a large target. Rows of scaled quads outrun the fast rows' steps.
    const int tw = 67, th = 45, ow = 230, oh = 170;
    std::vector<DWORD> texels(tw * th);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const DWORD alphas[] = {0, 255, static_cast<DWORD>(random() & 0xFF)};
            // Alpha comes in 7×5 blocks cycling through clear, opaque and a per-texel random
            // value, so each row meets runs of each kind.
            texels[static_cast<size_t>(y * tw + x)] = alphas[(x / 7 + y / 5) % 3] << 24 | (random() & 0xFFFFFF);
        }
    // The two 4-byte texture formats, one without and one with an alpha mask.
    for (const Format& tf : {kTextures[3], kTextures[4]})
        for (bool blend : {false, true})
            for (int n = 0; n < 5; ++n) {
                SCOPED_TRACE(std::string(tf.name) + (blend ? " blended" : "") + " quad " + std::to_string(n));
                const float a = unit(random) * 6.3f, scale = 0.6f + unit(random) * 2.2f;
                // Quad 4 is centred near (10, 160), by the bottom-left corner of the 230×170
                // target, so much of it lies off the target.
                const float cx = n == 4 ? 10.0f : 115 + unit(random) * 3, cy = n == 4 ? 160.0f : 85 + unit(random) * 3;
                // A scale of 0.6 to 2.8 makes the quad about 40 to 188 pixels across for the
                // 67-texel width.
                const float rx = tw * scale / 2, ry = th * scale / 2, c = std::cos(a), s = std::sin(a);
                auto corner = [&](float sx, float sy, float u, float v) {
                    return V{cx + sx * rx * c - sy * ry * s, cy + sx * rx * s + sy * ry * c, u, v, 0xFFFFFFFF};
                };
                Case q{"turned", D3DPT_TRIANGLESTRIP, kTex,
                       {corner(-1, -1, 0, 0), corner(1, -1, 1, 0), corner(-1, 1, 0, 1), corner(1, 1, 1, 1)}, true};
                q.linear = true;
                if (blend) {
                    q.srcBlend = D3DBLEND_SRCALPHA;
                    q.destBlend = D3DBLEND_INVSRCALPHA;
                }
                auto draw = [&](bool general) {
                    return DrawnStrip(q, tf.pf, texels, tw, th, kTargets[3].pf, ow, oh, static_cast<unsigned>(n), general);
                };
                const std::vector<DWORD> general = draw(true);
                ForEachSampler(
                    [&](const std::string& sampler) { EXPECT_EQ(draw(false), general) << sampler; });
            }
}

TEST_F(D3DRaster, TrianglesReachingFarOffVerticesGiveTheGeneralLoopsPixels)
{
    // Fans about a vertex far off the target: their edge values cancel to a sliver of their
    // size and round differently from pixel to pixel, so positions stepped along a row from its
    // ends are not the general loop's. The fast rows at every SIMD level give its bytes.
    struct Far {
        const char* name;
        V centre;
    };
    // Centres between about 1e13 and 1e16 pixels away, in three directions.
    const Far fars[] = {{"far below", V{1.17459177e14f, 1.53682305e16f, 0.35f, 0.35f, 0xFFFFFFFF}},
                        {"far right", V{3.1e15f, 11.0f, 0.8f, 0.2f, 0xFFFFFFFF}},
                        {"far above left", V{-2.5e13f, -7.0e14f, 0.1f, 0.9f, 0xFFFFFFFF}}};
    std::mt19937 random(23);
    const int tw = 13, th = 13;
    std::vector<DWORD> texels(tw * th);
    for (DWORD& t : texels)
        t = static_cast<DWORD>(random());
    for (const Far& far : fars)
        for (const Format& target : kTargets)
            for (const Format& tf : kTextures)
                for (bool linear : {false, true})
                    for (bool blend : {false, true}) {
                        SCOPED_TRACE(std::string(far.name) + ", " + tf.name + " -> " + target.name +
                                     (linear ? " bilinear" : " point") + (blend ? " blended" : ""));
                        // Two fan triangles share the far centre, each reaching the target through
                        // the three near vertices.
                        Case q{"far",
                               D3DPT_TRIANGLEFAN,
                               kTex,
                               {far.centre, V{0.35f, 0.78f, 0.58f, 0.04f, 0xFFFFFFFF},
                                V{103.5f, -37.5f, 0.996f, 0.996f, 0xFFFFFFFF},
                                V{1, 19.4f, 0.67f, 0.5f, 0xFFFFFFFF}},
                               true};
                        q.linear = linear;
                        if (blend) {
                            q.srcBlend = D3DBLEND_SRCALPHA;
                            q.destBlend = D3DBLEND_INVSRCALPHA;
                        }
                        auto draw = [&](bool general) {
                            return DrawnStrip(q, tf.pf, texels, tw, th, target.pf, kW, kH, 7, general);
                        };
                        const std::vector<DWORD> general = draw(true);
                        ForEachSampler(
                            [&](const std::string& sampler) { EXPECT_EQ(draw(false), general) << sampler; });
                    }
}

TEST_F(D3DRaster, SceneBracketCountsAndRefusals)
{
    IDirectDrawSurface7* target = Surface(16, 16, kTargets[3].pf, DDSCAPS_3DDEVICE);
    IDirect3DDevice7* device = Device(target);
    // EndScene before BeginScene, and a second BeginScene inside a scene, are refused with their
    // own errors.
    EXPECT_EQ(device->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    EXPECT_EQ(device->BeginScene(), DD_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_SCENE_IN_SCENE);
    EXPECT_EQ(device->EndScene(), DD_OK);
    const float v[4] = {1, 1, 0, 1};
    struct Refusal {
        const char* name;
        D3DPRIMITIVETYPE type;
        DWORD fvf;
        DWORD count;
        HRESULT want;
    } const refusals[] = {
        {"type 0", static_cast<D3DPRIMITIVETYPE>(0), kTex, 1, DDERR_INVALIDPARAMS},
        {"type 7", static_cast<D3DPRIMITIVETYPE>(7), kTex, 1, DDERR_INVALIDPARAMS},
        {"format 0x4", D3DPT_POINTLIST, D3DFVF_XYZRHW, 1, DDERR_INVALIDPARAMS},
        {"format 0x142", D3DPT_POINTLIST, 0x142, 1, DDERR_INVALIDPARAMS},
        {"65536 vertices", D3DPT_POINTLIST, kCol, 65536, DDERR_INVALIDPARAMS},
        {"no vertices", D3DPT_POINTLIST, kCol, 0, DD_OK},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(device->DrawPrimitive(r.type, r.fvf, const_cast<float*>(v), r.count, 0), r.want) << r.name;
    // Unknown states and values are taken and act as the defaults.
    EXPECT_EQ(device->SetRenderState(9999, 1), DD_OK);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_SRCBLEND, 77), DD_OK);
    EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, 99), DD_OK);
    EXPECT_EQ(device->SetTextureStageState(1, D3DTSS_COLOROP, 4), DDERR_INVALIDPARAMS);
    // The call counters count each call, whatever it returned. The refused second BeginScene is
    // still one of the two.
    EXPECT_EQ(winapi::ddraw_testing::RenderStateCalls(D3DRENDERSTATE_SRCBLEND), 1);
    EXPECT_EQ(winapi::ddraw_testing::StageStateCalls(D3DTSS_COLOROP), 1);
    EXPECT_EQ(winapi::ddraw_testing::MethodCalls("BeginScene"), 2);
    // The n-th call of a method fails.
    winapi::ddraw_testing::Current().failMethod = "SetRenderState";
    // The call two past the current count fails. The first call after this succeeds, the second
    // gets the generic error, and the third succeeds again.
    winapi::ddraw_testing::Current().failMethodCall = winapi::ddraw_testing::MethodCalls("SetRenderState") + 2;
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, 1), DD_OK);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, 1), DDERR_GENERIC);
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, 1), DD_OK);
    // Viewports inside the target only; drawing keeps inside the viewport.
    D3DVIEWPORT7 outside{8, 8, 9, 8, 0, 1};
    EXPECT_EQ(device->SetViewport(&outside), DDERR_INVALIDPARAMS);
    D3DVIEWPORT7 inner{4, 4, 8, 8, 0, 1};
    EXPECT_EQ(device->SetViewport(&inner), DD_OK);
    struct Coloured {
        float x, y, z, rhw;
        DWORD colour;
    } const fill[] = {{-5, -5, 0, 1, 0xFFFFFFFF}, {40, -5, 0, 1, 0xFFFFFFFF}, {-5, 40, 0, 1, 0xFFFFFFFF}};
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, kCol, const_cast<Coloured*>(fill), 3, 0), DD_OK);
    const auto pixels = Pixels(target);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x)
            EXPECT_EQ(pixels[static_cast<size_t>(y * 16 + x)] != 0, x >= 4 && x < 12 && y >= 4 && y < 12) << x << "," << y;
    // NaN, infinite and huge coordinates drop the primitive or clip; a lost target answers.
    const float odd[] = {NAN, 1, 0, 1, 0, 1e30f, -1e30f, 0, 1, 0, INFINITY, 3, 0, 1, 0, 1e30f, 1e30f, 0, 1, 0};
    for (D3DPRIMITIVETYPE t : {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN})
        EXPECT_EQ(device->DrawPrimitive(t, kCol, const_cast<float*>(odd), 4, 0), DD_OK);
    // Once the surfaces are lost, drawing reports the lost surface rather than drawing.
    winapi::ddraw_testing::LoseAllSurfaces();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, kCol, const_cast<Coloured*>(fill), 1, 0), DDERR_SURFACELOST);
    device->Release();
}

TEST_F(D3DRaster, ZBuffersCapsAndFormats)
{
    std::vector<DDPIXELFORMAT> zs;
    auto collect = [](LPDDPIXELFORMAT pf, LPVOID context) -> HRESULT {
        static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*pf);
        return D3DENUMRET_OK;
    };
    ASSERT_EQ(d3d->EnumZBufferFormats(IID_IDirect3DRGBDevice, collect, &zs), DD_OK);
    // Three depth formats. The first is 16 bits, and the second is 32 bits deep with a 24-bit
    // depth mask.
    ASSERT_EQ(zs.size(), 3u);
    EXPECT_EQ(zs[0].dwZBufferBitDepth, 16u);
    EXPECT_EQ(zs[1].dwZBufferBitDepth, 32u);
    EXPECT_EQ(zs[1].dwZBitMask, 0xFFFFFFu);
    IDirectDrawSurface7* target = Surface(16, 8, kTargets[3].pf, DDSCAPS_3DDEVICE);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = 16;
    d.dwHeight = 8;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    d.ddpfPixelFormat = zs[0];
    IDirectDrawSurface7* z = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &z, nullptr), DD_OK);
    made.push_back(z);
    // A second attach of the same depth surface is refused, as is attaching the target to itself.
    EXPECT_EQ(target->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(target->AddAttachedSurface(z), DDERR_CANNOTATTACHSURFACE);
    EXPECT_EQ(target->AddAttachedSurface(target), DDERR_CANNOTATTACHSURFACE);
    void* owner = nullptr;
    // The depth surface reports the fixture's DirectDraw object. The extra reference it returns is
    // released.
    ASSERT_EQ(z->GetDDInterface(&owner), DD_OK);
    EXPECT_EQ(owner, static_cast<void*>(dd));
    static_cast<IDirectDraw7*>(owner)->Release();

    // Set before the device is made. The caps checked below must show them.
    winapi::ddraw_testing::Current().textureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY;
    winapi::ddraw_testing::Current().maxTextureSide = 256;
    IDirect3DDevice7* device = Device(target);
    D3DDEVICEDESC7 caps{};
    ASSERT_EQ(device->GetCaps(&caps), DD_OK);
    EXPECT_TRUE(caps.dwDevCaps & D3DDEVCAPS_DRAWPRIMTLVERTEX);
    EXPECT_TRUE(caps.dpcTriCaps.dwShadeCaps & D3DPSHADECAPS_ALPHAGOURAUDBLEND);
    EXPECT_EQ(caps.dpcTriCaps.dwTextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY),
              D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY);
    EXPECT_EQ(caps.dwMaxTextureWidth, 256u);
    EXPECT_EQ(caps.dpcTriCaps.dwSrcBlendCaps, D3DPBLENDCAPS_ALL);
    EXPECT_EQ(caps.dpcTriCaps.dwAlphaCmpCaps, D3DPCMPCAPS_ALL);
    std::vector<DDPIXELFORMAT> formats;
    ASSERT_EQ(device->EnumTextureFormats(collect, &formats), DD_OK);
    // Seven formats by default, the fourth with a 4-bit alpha mask at the top of 16 bits. Setting
    // textureFormats replaces the list, leaving one.
    ASSERT_EQ(formats.size(), 7u);
    EXPECT_EQ(formats[3].dwRGBAlphaBitMask, 0xF000u);
    winapi::ddraw_testing::Current().textureFormats = {kTextures[4].pf};
    formats.clear();
    ASSERT_EQ(device->EnumTextureFormats(collect, &formats), DD_OK);
    EXPECT_EQ(formats.size(), 1u);
    device->Release();
}

} // namespace
