/*
 * Holds the state every font shares (the LOGFONTA description, colours, effect, shadow, line
 * spacing), the DC and font-handle helpers the kinds build on, and free text geometry. GetTextTurn
 * turns tenths of a degree into 16.16 cosine and sine, which TurnLineStep and RotateRectToQuad use
 * to turn line steps, shadows and boxes. NextTextChar walks a Shift-JIS text one step at a time,
 * and CountChars is built on it. The destructor clears g_pDefaultFont when it names the font being
 * deleted.
 */
#include "drawing/font.h"

#include "platform/cos_table.h"
#include "platform/object_lifetime.h"
#include "winapi/int_clamp.h"
#include "winapi/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CFont* g_pDefaultFont = nullptr;

CFont::CFont()
{
    // A negative lfHeight asks GDI for a character height of 16 rather than a cell height.
    m_logFont.lfHeight = -16;
    m_logFont.lfWeight = FW_NORMAL;
    m_logFont.lfCharSet = SHIFTJIS_CHARSET;
    m_logFont.lfQuality = NONANTIALIASED_QUALITY;
}

CFont::~CFont()
{
    NotifyObjectDestroyed(this);
    // Deleting the font the default points at leaves no dangling default behind.
    if (g_pDefaultFont == this)
        g_pDefaultFont = nullptr;
}

void CFont::SetTextColor(uint8_t r, uint8_t g, uint8_t b)
{
    m_textColor[0] = r;
    m_textColor[1] = g;
    m_textColor[2] = b;
}

void CFont::SetEffect(uint8_t mode, uint8_t r, uint8_t g, uint8_t b)
{
    m_effectMode = mode;
    m_effectColor[0] = r;
    m_effectColor[1] = g;
    m_effectColor[2] = b;
}

void CFont::SetShadowOffset(int32_t x, int32_t y)
{
    m_shadowX = x;
    m_shadowY = y;
}

bool CFont::EnsureDc(HDC* dc)
{
    // An existing DC is kept; only a null one is replaced by a new memory DC.
    if (*dc != nullptr)
        return true;
    HDC screen = GetDC(nullptr);
    *dc = CreateCompatibleDC(screen);
    // The screen DC only serves as the model for the memory DC and is released at once.
    ReleaseDC(nullptr, screen);
    return *dc != nullptr;
}

void CFont::FreeDcAndFont(HDC* dc, HFONT* font)
{
    if (*dc != nullptr) {
        DeleteDC(*dc);
        *dc = nullptr;
    }
    if (*font != nullptr) {
        DeleteObject(*font);
        *font = nullptr;
    }
}

bool CFont::ReplaceFont(const LOGFONTA& description, HDC* dc, HFONT* font)
{
    HFONT made = CreateFontIndirectA(&description);
    // Both the font and the DC must exist before anything is replaced. A new font is deleted on
    // failure, so the old pair stays as it was.
    if (made == nullptr || !EnsureDc(dc)) {
        if (made != nullptr)
            DeleteObject(made);
        return false;
    }
    // The new font is selected before the old one is deleted, so the DC never holds a deleted
    // font.
    SelectObject(*dc, made);
    if (*font != nullptr)
        DeleteObject(*font);
    *font = made;
    return true;
}

int32_t CFont::NegativeHeight(int32_t height)
{
    // llabs works in 64 bits, so INT32_MIN's magnitude 2^31 is held at INT32_MAX, giving
    // -INT32_MAX.
    return static_cast<int32_t>(-std::min<int64_t>(std::llabs(height), INT32_MAX));
}

void CFont::CopyFaceName(const char* face)
{
    // At most 31 bytes are copied, stopping before a double-byte character would be split. The
    // memset leaves every remaining byte zero, so the name ends in a NUL.
    const size_t length = winapi::SjisPrefixLength(face, LF_FACESIZE - 1);
    std::memset(m_logFont.lfFaceName, 0, sizeof m_logFont.lfFaceName);
    std::memcpy(m_logFont.lfFaceName, face, length);
}

bool CFont::SameFaceName(const char* face) const
{
    // lfFaceName may fill all LF_FACESIZE bytes with no NUL. The buffer is one byte longer, so
    // strcmp always finds an end.
    char current[LF_FACESIZE + 1] = {};
    std::memcpy(current, m_logFont.lfFaceName, LF_FACESIZE);
    return std::strcmp(current, face) == 0;
}

void CFont::AddEffectRoom(int64_t* width, int64_t* height, int32_t* offsetX, int32_t* offsetY,
                          int32_t radius) const
{
    if (offsetX != nullptr)
        *offsetX = 0;
    if (offsetY != nullptr)
        *offsetY = 0;
    // A shadow widens the box by the offset's magnitude, and a negative offset moves the box
    // start. Shadow (-3, 2) adds 3 and 2 and sets offsetX -3, offsetY 0.
    if (m_effectMode == 1) {
        *width += std::llabs(m_shadowX);
        *height += std::llabs(m_shadowY);
        if (offsetX != nullptr && m_shadowX < 0)
            *offsetX = m_shadowX;
        if (offsetY != nullptr && m_shadowY < 0)
            *offsetY = m_shadowY;
    } else if (m_effectMode == 2) {
        *width += 2 * radius;
        *height += 2 * radius;
        // An outline of radius 1 adds 2 to each dimension and starts the box at (-1, -1).
        if (offsetX != nullptr)
            *offsetX = -radius;
        if (offsetY != nullptr)
            *offsetY = -radius;
    }
}

void CFont::StoreSize(SIZE* size, int64_t width, int64_t height)
{
    if (size == nullptr)
        return;
    // Sizes summed in 64 bits are held at the 32-bit limits on the way out.
    size->cx = ClampToInt32(width);
    size->cy = ClampToInt32(height);
}

TextTurn GetTextTurn(int32_t tenths)
{
    if (tenths == 0 || g_pCosTable == nullptr)
        return TextTurn{false, 65536, 0};
    // Signed, so that negative angles turn the other way; the table index is taken mod 512.
    const auto k = static_cast<int32_t>(static_cast<int64_t>(tenths) * 512 / 3600);
    // A full turn is 512 table steps, so 900 tenths gives k = 128. Cos(k - 128), a quarter turn
    // back, is the sine at k.
    return TextTurn{true, g_pCosTable->Cos(k), g_pCosTable->Cos(k - 128)};
}

int32_t MulFixed(int64_t a, int64_t b)
{
    // 16.16 product: 65536 × 100 >> 16 = 100.
    return static_cast<int32_t>((a * b) >> 16);
}

void TurnLineStep(const CFont& font, int64_t lineStep, POINT* step, POINT* shadow)
{
    *step = POINT{0, ClampToInt32(lineStep)};
    *shadow = POINT{font.m_shadowX, font.m_shadowY};
    if (font.m_logFont.lfEscapement == 0) // level text, drawn a character at a time while typing
        return;
    const TextTurn turn = GetTextTurn(font.m_logFont.lfEscapement);
    // Without the cos table GetTextTurn reports no turn, and the level step and the unturned
    // shadow stand.
    if (!turn.turned)
        return;
    // Turned, a far spacing or shadow reaches past the int range (a half turn negates INT32_MIN):
    // held at the limits, it stays on its side instead of wrapping to the other.
    step->x = ClampToInt32((-int64_t{turn.s} * lineStep) >> 16);
    // The step (0, lineStep) rotated. At 900 tenths, with c = 0 and s = 65536, a step of 20
    // becomes (-20, 0).
    step->y = ClampToInt32((int64_t{turn.c} * lineStep) >> 16);
    // At 2700 tenths the shadow keeps its set offsets; every other turned angle rotates it by the
    // same cosine and sine as the step.
    if (font.m_logFont.lfEscapement != 2700) {
        shadow->x = ClampToInt32((int64_t{font.m_shadowX} * turn.c - int64_t{font.m_shadowY} * turn.s) >> 16);
        shadow->y = ClampToInt32((int64_t{font.m_shadowY} * turn.c + int64_t{font.m_shadowX} * turn.s) >> 16);
    }
}

void MoveRect(RECT* r, int32_t dx, int32_t dy)
{
    // The offset is a script's place: a far one pins the edges rather than overflowing them.
    r->left = ClampToInt32(int64_t{r->left} + dx);
    r->right = ClampToInt32(int64_t{r->right} + dx);
    r->top = ClampToInt32(int64_t{r->top} + dy);
    r->bottom = ClampToInt32(int64_t{r->bottom} + dy);
}

int32_t AddClampedTo2Pow30(int64_t a, int64_t b)
{
    // For example, 2^30 + 5 is held at 2^30.
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, -(int64_t{1} << 30), int64_t{1} << 30));
}

void RotateRectToQuad(CFont* font, RECT* out, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (out == nullptr)
        return;
    // The box comes from a script's words: its corners are 32-bit sums that wrap as the script's
    // own arithmetic does, never overflowing.
    const auto sum = [](int64_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a + b)); };
    const TextTurn turn = GetTextTurn(font != nullptr ? font->m_logFont.lfEscapement : 0);
    if (!turn.turned) {
        *out = RECT{x, y, sum(x, width), sum(y, height)};
        return;
    }
    const int64_t c = turn.c, s = turn.s;
    // The origin is rotated about (0, 0) first. px/py then hold the rotated offsets of (width, 0),
    // (0, height) and (width, height), and the bounds are taken over all four corners.
    const int32_t ox = static_cast<int32_t>((c * x - s * y) >> 16);
    const int32_t oy = static_cast<int32_t>((c * y + s * x) >> 16);
    const int32_t px[4] = {0, MulFixed(c, width), MulFixed(-s, height),
                           static_cast<int32_t>((c * width - s * height) >> 16)};
    const int32_t py[4] = {0, MulFixed(s, width), MulFixed(c, height),
                           static_cast<int32_t>((c * height + s * width) >> 16)};
    RECT r{ox, oy, ox, oy};
    for (int i = 1; i < 4; ++i) {
        r.left = std::min(r.left, sum(ox, px[i]));
        r.right = std::max(r.right, sum(ox, px[i]));
        r.top = std::min(r.top, sum(oy, py[i]));
        r.bottom = std::max(r.bottom, sum(oy, py[i]));
    }
    *out = r;
}

bool TextPlaceInBox(int32_t left, int32_t top, POINT* place)
{
    // Negating in 64 bits: left = INT32_MIN gives 2^31, which does not fit and is refused.
    const int64_t x = -int64_t{left}, y = -int64_t{top};
    if (x > INT32_MAX || y > INT32_MAX)
        return false;
    *place = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    return true;
}

int NextTextChar(const char* text, TextChar* out)
{
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == '\n') {
        *out = TextChar{TextChar::LineFeed, 10};
        return 1;
    }
    // A lead byte right before the NUL is taken alone, so the walk never reads past the end.
    if (winapi::IsSjisLeadByte(c) && text[1] != '\0') {
        *out = TextChar{TextChar::Char, c * 256u + static_cast<unsigned char>(text[1])};
        return 2;
    }
    if (c != '@') {
        *out = TextChar{TextChar::Char, c};
        return 1;
    }
    if (text[1] == '@') {
        *out = TextChar{TextChar::Char, '@'};
        return 2;
    }
    uint32_t index = 0;
    int n = 1;
    // The loop stops at n = 8, so up to seven digits follow the '@'. A lone '@' is picture 0 and
    // uses one byte, and an eighth digit starts the next step.
    while (n < 8 && text[n] >= '0' && text[n] <= '9') {
        index = index * 10 + static_cast<uint32_t>(text[n] - '0');
        ++n;
    }
    *out = TextChar{TextChar::Picture, index};
    return n;
}

uint32_t CountChars(const char* text)
{
    if (text == nullptr)
        return 0;
    uint32_t count = 0;
    TextChar ch;
    // Every step advances at least one byte, so the loop ends at the NUL.
    for (const char* p = text; *p != '\0'; p += NextTextChar(p, &ch))
        ++count;
    return count;
}
