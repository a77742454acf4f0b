/*
 * Holds a picture split into cells of equal width along one row, either loaded and owned or
 * borrowed, and draws one cell at a time at a fixed place in a source image. Setup fixes the cell
 * size, column count, place and an optional work image one cell in size. SaveBackground fills the
 * work image from what lies under the sheet, and RestoreBackground copies it back. CopyCell and
 * RestoreAndBlendCell take a direct 32-bit row path when both images allow it, and fall back to
 * the image's general copy and blend otherwise. A record sprite given to Setup joins the list of
 * users.
 */
#include "drawing/cell_sheet.h"

#include "drawing/drawable.h"
#include "drawing/sprite.h"
#include "platform/cpu_info.h"
#include "platform/object_lifetime.h"
#include "raster/blend_tables.h"
#include "raster/compose_kernels.h"
#include "raster/compose_ops.h"
#include "raster/pixel_lib_kernels.h"
#include "winapi/simd_level.h"

#include <algorithm>
#include <cstring>

namespace {

// What a change needs of a picture's pixels, read once: the getters are virtual, and a cell
// changes many times a second.
struct Layout {
    // bits is the first pixel of the top row, and pitch the bytes from one row to the next.
    BYTE* bits;
    LONG pitch, width, height;
    const RECT* clip;
};

// false for a layout the direct paths do not take (no pixels, not 32-bit, rows upwards).
inline __attribute__((always_inline)) bool DirectLayout(const CImage& image, Layout& out)
{
    out.bits = image.GetBits();
    out.pitch = image.GetPitch();
    if (!out.bits || image.GetBitsPerPixel() != 32 || out.pitch <= 0)
        return false;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.clip = &image.ClipRect();
    return true;
}

// Whether the pixels of a and b share no byte.
inline bool Apart(const Layout& a, const Layout& b)
{
    // Each image's span is taken as pitch × height bytes from its first pixel, so spans that
    // merely touch count as apart.
    return a.bits + static_cast<ptrdiff_t>(a.pitch) * a.height <= b.bits
           || b.bits + static_cast<ptrdiff_t>(b.pitch) * b.height <= a.bits;
}

inline BYTE* PixelAt(const Layout& l, LONG x, LONG y)
{
    // Four bytes per pixel, since only 32-bit layouts get here. The offsets are computed in
    // ptrdiff_t, so large images do not overflow LONG.
    return l.bits + static_cast<ptrdiff_t>(y) * l.pitch + static_cast<ptrdiff_t>(x) * 4;
}

// Whether the cell of picture placed at (x, y) in image lies wholly inside the pixels and clips of
// both, so that drawing it cuts nothing.
bool NeedsNoClip(const RECT& cell, const Layout& picture, LONG x, LONG y, const Layout& image)
{
    const RECT& from = *picture.clip;
    const RECT& to = *image.clip;
    // Sizes are computed in 64 bits so that x + width cannot overflow. Negative clip edges count
    // as 0, and edges past an image count as its size. A 32-wide cell at x 600 in a 640-wide image
    // fits (632 ≤ 640); at x 620 it needs clipping (652 > 640).
    const int64_t width = static_cast<int64_t>(cell.right) - cell.left;
    const int64_t height = static_cast<int64_t>(cell.bottom) - cell.top;
    return width > 0 && height > 0 && cell.left >= std::max<LONG>(from.left, 0)
           && cell.top >= std::max<LONG>(from.top, 0) && cell.right <= std::min(from.right, picture.width)
           && cell.bottom <= std::min(from.bottom, picture.height) && x >= std::max<LONG>(to.left, 0)
           && y >= std::max<LONG>(to.top, 0) && x + width <= std::min(to.right, image.width)
           && y + height <= std::min(to.bottom, image.height);
}

// Rows of src blended alpha over alpha (opacity 255) into dst, by the kernel the SIMD level asks.
void OnAlphaRows(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // The AVX2 kernel runs only when MMX use is on as well. The older kernels take the
    // multiply-table row for opacity 255 instead of the opacity itself.
    if (g_bUseMmx && UseAvx2())
        pixel_lib::AlphaOnAlphaRowsAvx2(dst, src, dstSkip, srcSkip, width, height, 255);
    else
        (g_bUseMmx ? AlphaOnAlphaRows32Mmx : AlphaOnAlphaRows32)(dst, src, dstSkip, srcSkip, width, height,
                                                                 g_MulTable[255]);
}

} // namespace

CCellSheet::~CCellSheet()
{
    NotifyObjectDestroyed(this);
}

int CCellSheet::LoadImage(const char* file, LONG cellWidth, LONG cellHeight, CSprite* record, CImage* direct, LONG x,
                          LONG y, uint8_t flag, int32_t mode, bool ownWork, bool paletteVariant, DWORD fill)
{
    if (!file || cellHeight == 0 || cellWidth == 0)
        return 1;
    // Clear runs first, dropping the previous picture, work image, borrowed picture and users. It
    // runs again on any failure, so no half-set state remains.
    Clear();
    const int loaded = paletteVariant ? m_own.LoadWithPalette(file, nullptr, 0, 0) : m_own.Load(file, nullptr, 0, 0);
    if (loaded != 0) {
        Clear();
        return 2;
    }
    // A fill other than 0xFFFFFFFF recolours the whole picture to its RGB bytes (red bits 16–23,
    // green 8–15, blue 0–7). A 32-bit picture keeps its alpha, so only the colour changes.
    if (fill != 0xFFFFFFFFu) {
        const BYTE r = static_cast<BYTE>(fill >> 16), g = static_cast<BYTE>(fill >> 8), b = static_cast<BYTE>(fill);
        if (m_own.GetBitsPerPixel() == 32)
            m_own.FillRgbKeepAlpha(r, g, b, nullptr);
        else
            m_own.FillRect(r, g, b, nullptr);
    }
    const int code = Setup(cellWidth, cellHeight, record, direct, x, y, flag, mode, ownWork);
    if (code != 0)
        Clear();
    return code;
}

int CCellSheet::SetImage(CImage* image, LONG cellWidth, LONG cellHeight, CSprite* record, CImage* direct, LONG x,
                         LONG y, uint8_t flag, int32_t mode, bool ownWork)
{
    if (!image || cellHeight == 0 || cellWidth == 0)
        return 1;
    // Unlike LoadImage, nothing is cleared first: the users already registered stay.
    m_borrowed = image;
    return Setup(cellWidth, cellHeight, record, direct, x, y, flag, mode, ownWork);
}

int CCellSheet::Setup(LONG cellWidth, LONG cellHeight, CSprite* record, CImage* direct, LONG x, LONG y, uint8_t flag,
                      int32_t mode, bool ownWork)
{
    // A cell width of 0 would divide the column count.
    const CImage* picture = GetPicture();
    // This also turns away negative sizes, which LoadImage and SetImage let through.
    if (cellWidth <= 0 || cellHeight <= 0 || !picture)
        return 1;
    CImage* source = nullptr;
    // With a record sprite, its image becomes the source and the sprite joins the users; otherwise
    // direct is the source.
    if (record) {
        source = record->GetImage();
        if (!source)
            return 3;
        AddUser(record);
    } else {
        source = direct;
        if (!source)
            return 1;
    }
    m_source = source;
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_flag = flag;
    // A source with a colour key forces key mode 2; otherwise the flag's value is used.
    m_keyMode = source->GetColorKey() == kNoColorKey ? flag : 2;
    // A partial column is dropped: width 100 with cell width 32 gives 3 columns and leaves 4
    // pixels unused.
    m_columns = picture->GetWidth() / cellWidth;
    // The sentinel x takes both coordinates from the picture's two user values, and y is ignored.
    if (x == kCellSheetOriginFromPicture) {
        m_x = static_cast<LONG>(picture->GetUserValue1());
        m_y = static_cast<LONG>(picture->GetUserValue2());
    } else {
        m_x = x;
        m_y = y;
    }
    m_mode = mode;
    // The work image is rebuilt on each Setup: one cell in size, in the source's bit depth, for
    // mode 2 or when asked. Without it, SaveBackground and RestoreBackground do nothing. Code 4
    // leaves the other settings in place with no work image.
    m_work.reset();
    if (mode == 2 || ownWork) {
        auto work = std::make_unique<CImage>();
        if (work->Create(cellWidth, cellHeight, source->GetBitsPerPixel(), 0) != 0)
            return 4;
        m_work = std::move(work);
    }
    return 0;
}

int CCellSheet::SwapImage(CImage* image)
{
    // Only a borrowed picture can be swapped, and only for one of the same width, height and bit
    // depth, so the column count and work image stay valid.
    if (!m_borrowed || !image)
        return 1;
    if (image->GetWidth() != m_borrowed->GetWidth() || image->GetHeight() != m_borrowed->GetHeight()
        || image->GetBitsPerPixel() != m_borrowed->GetBitsPerPixel())
        return 2;
    m_borrowed = image;
    return 0;
}

void CCellSheet::AddUser(CDrawable* user)
{
    // A null or already listed user is ignored, so each user appears once.
    if (user && std::find(m_users.begin(), m_users.end(), user) == m_users.end())
        m_users.push_back(user);
}

void CCellSheet::RemoveUser(CDrawable* user)
{
    const auto it = std::find(m_users.begin(), m_users.end(), user);
    if (it != m_users.end())
        m_users.erase(it);
}

void CCellSheet::Clear()
{
    m_own.Destroy();
    m_work.reset();
    m_borrowed = nullptr;
    m_source = nullptr;
    m_users.clear();
}

void CCellSheet::SetAnimation(int32_t cells, uint32_t frameTime, uint8_t playMode, uint8_t drawMode, int32_t endAction)
{
    m_cells = cells;
    m_frameTime = frameTime;
    m_playMode = playMode;
    m_drawMode = drawMode;
    m_endAction = endAction;
}

bool CCellSheet::SaveBackground(const CImage* image)
{
    if (!m_work || !image)
        return false;
    // The cell-sized area at the sheet's place is copied to the work image's origin; the adds
    // clamp instead of wrapping.
    const RECT cell{m_x, m_y, AddClamped(m_x, m_cellWidth), AddClamped(m_y, m_cellHeight)};
    m_work->Copy(image, 0, 0, &cell, false);
    return true;
}

bool CCellSheet::RestoreBackground(CImage* image) const
{
    if (!m_work || !image)
        return false;
    // The whole work image goes back at the current place. It therefore restores correctly only if
    // it was saved at that same place, which is why a move restores before changing the place.
    image->Copy(m_work.get(), m_x, m_y, nullptr, false);
    return true;
}

void CCellSheet::CopyCell(CImage* image, const RECT& cell) const
{
    const CImage* picture = GetPicture();
    if (!image || !picture)
        return;
    // A cell changes many times a second: the common layout (32-bit, no key, apart from image)
    // goes straight to the row copy.
    Layout to, from;
    // A keyed picture, a layout the direct path does not take, or pixels shared with the image go
    // through the general Copy.
    if (picture->GetColorKey() != kNoColorKey || !DirectLayout(*image, to) || !DirectLayout(*picture, from)
        || !Apart(to, from)) {
        image->Copy(picture, m_x, m_y, &cell, false);
        return;
    }
    const BYTE* src = nullptr;
    RECT drawn;
    if (NeedsNoClip(cell, from, m_x, m_y, to)) {
        // The usual case: nothing to cut, so the general clip is not asked.
        drawn = RECT{m_x, m_y, m_x + (cell.right - cell.left), m_y + (cell.bottom - cell.top)};
        src = PixelAt(from, cell.left, cell.top);
    } else {
        // TransferRect clips the cell against both images. A non-zero result leaves nothing to
        // draw; otherwise the clipped rectangles are read back from the image.
        if (image->TransferRect(picture, m_x, m_y, &cell, nullptr, nullptr, nullptr) != 0)
            return;
        drawn = image->TransferDstRect();
        const RECT& part = image->TransferSrcRect();
        src = PixelAt(from, part.left, part.top);
    }
    const int width = drawn.right - drawn.left, height = drawn.bottom - drawn.top;
    (g_bUseMmx ? CopyShortRows32Mmx : CopyRows32)(PixelAt(to, drawn.left, drawn.top), src,
                                                  to.pitch - width * 4, from.pitch - width * 4, width, height);
    // Only the drawn rectangle is marked changed.
    image->MarkChanged(drawn);
}

void CCellSheet::RestoreAndBlendCell(CImage* image, const RECT& cell) const
{
    const CImage* picture = GetPicture();
    if (!image || !picture)
        return;
    Layout to, work, from;
    // The fused pass writes into image while reading the work image and the picture, so it needs
    // an unkeyed work image, direct layouts for all three, and image apart from both.
    bool onePass = m_work && m_work->GetColorKey() == kNoColorKey && DirectLayout(*image, to)
                   && DirectLayout(*m_work, work) && DirectLayout(*picture, from) && Apart(to, from) && Apart(to, work);
    RECT restored{}, saved{}, drawn{}, part{};
    // The fast case needs the work image to be the size of the cell, and both placed at the
    // sheet's place without any clipping.
    if (onePass && work.width == static_cast<int64_t>(cell.right) - cell.left
        && work.height == static_cast<int64_t>(cell.bottom) - cell.top
        && NeedsNoClip(RECT{0, 0, work.width, work.height}, work, m_x, m_y, to)
        && NeedsNoClip(cell, from, m_x, m_y, to)) {
        // The usual case: the saved background and the cell cover the same whole rectangle and
        // nothing is cut, so the general clip is not asked.
        saved = RECT{0, 0, work.width, work.height};
        drawn = restored = RECT{m_x, m_y, m_x + work.width, m_y + work.height};
        part = cell;
    } else if (onePass && image->TransferRect(m_work.get(), m_x, m_y, nullptr, nullptr, nullptr, nullptr) == 0) {
        restored = image->TransferDstRect();
        saved = image->TransferSrcRect();
        onePass = image->TransferRect(picture, m_x, m_y, &cell, nullptr, nullptr, nullptr) == 0;
        drawn = image->TransferDstRect();
        part = image->TransferSrcRect();
    } else {
        onePass = false;
    }
    // The fused pass restores and blends the same pixels together, so the restored and drawn
    // rectangles must coincide. Otherwise the two steps run separately through the general
    // routines.
    if (!onePass || !SameRect(restored, drawn)) {
        RestoreBackground(image);
        BlendAlphaOnAlpha(*image, picture, 255, m_x, m_y, &cell);
        return;
    }
    const int width = drawn.right - drawn.left, height = drawn.bottom - drawn.top;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const LONG imagePitch = to.pitch, workPitch = work.pitch, picturePitch = from.pitch;
    BYTE* dst = PixelAt(to, drawn.left, drawn.top);
    const BYTE* background = PixelAt(work, saved.left, saved.top);
    const BYTE* src = PixelAt(from, part.left, part.top);
    // The AVX-512BW kernel is chosen when available, else the AVX2 one. Each skip is that image's
    // pitch less one row's bytes.
    if (g_bUseMmx && UseAvx2()) {
        // The background is read where the cell is not opaque, and each pixel written once.
        const LONG skip = static_cast<LONG>(rowBytes);
        (UseAvx512Bw() ? pixel_lib::AlphaOnAlphaOverRowsAvx512 : pixel_lib::AlphaOnAlphaOverRowsAvx2)(
            dst, background, src, static_cast<int>(imagePitch - skip), static_cast<int>(workPitch - skip),
            static_cast<int>(picturePitch - skip), width, height, 255);
        image->MarkChanged(drawn);
        return;
    }
    // Bands of rows small enough to stay in the first-level cache between the copy and the blend.
    const int band = std::max(1, static_cast<int>(8192 / rowBytes));
    // Width 64 gives 256-byte rows and bands of 32 rows; a row over 8192 bytes gives bands of one
    // row. Each band's background is copied into image, then the cell is blended over it.
    for (int top = 0; top < height; top += band) {
        const int rows = std::min(band, height - top);
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + static_cast<ptrdiff_t>(y) * imagePitch, background + static_cast<ptrdiff_t>(y) * workPitch,
                        rowBytes);
        OnAlphaRows(dst, src, static_cast<int>(imagePitch - static_cast<LONG>(rowBytes)),
                    static_cast<int>(picturePitch - static_cast<LONG>(rowBytes)), width, rows);
        // All three pointers advance by the band's rows, each by its own pitch.
        dst += static_cast<ptrdiff_t>(rows) * imagePitch;
        background += static_cast<ptrdiff_t>(rows) * workPitch;
        src += static_cast<ptrdiff_t>(rows) * picturePitch;
    }
    image->MarkChanged(drawn);
}
