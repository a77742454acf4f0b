#include "drawing/scene.h"

#include "platform/cos_table.h"
#include "platform/cpu_info.h"
#include "platform/rect_clip.h"
#include "raster/memory_walks.h"
#include "raster/pixel_lib.h"
#include "raster/row_kernels.h"
#include "raster/scale_ops.h"
#include "raster/surface_convert.h"
#include "winapi/simd_level.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <utility>

uint8_t g_bBandedRedraw = 1;
uint8_t g_bMergeUpdateRects = 1;

namespace {

// The band rows of a width (the table the banded redraw walks).
constexpr struct {
    LONG belowWidth;
    LONG rows;
} kBandRows[] = {{40, 128}, {80, 64}, {160, 32}, {320, 16}};

} // namespace

LONG CScene::BandHeight(LONG width)
{
    for (const auto& row : kBandRows) {
        if (width < row.belowWidth) {
            return row.rows;
        }
    }
    return 8;
}

LONG CScene::CacheBandHeight(LONG width)
{
    // Past the table's last row a full-HD band is 60 KB: too few rows for each drawable's call,
    // while 256 KB still stays in the level-2 cache with the sprite rows blended over it.
    constexpr LONG kBandPixels = 64 * 1024;
    const LONG rows = BandHeight(width);
    return width < kBandRows[std::size(kBandRows) - 1].belowWidth ? rows : std::max(rows, kBandPixels / width / 8 * 8);
}

LONG CScene::CacheBandHeight(LONG width, LONG height, int64_t drawnPixels)
{
    // A band pays while its target rows stay in the cache as the drawables are blended over them.
    // Where the drawables blend more pixels over a band than the cache holds (hundreds of
    // overlapping sprites), the rows leave it before the last drawable reaches them, and each band
    // only costs every drawable another start of its rows: 500 sprites over a full-HD frame ran a
    // fifth slower in bands than whole.
    constexpr int64_t kBandWorkPixels = 256 * 1024; // a megabyte
    const LONG rows = CacheBandHeight(width);
    if (height <= rows || width <= 0) {
        return std::max<LONG>(height, 1);
    }
    const int64_t blended = std::max<int64_t>(drawnPixels, 0) / height * rows;
    return int64_t{width} * rows + blended > kBandWorkPixels ? height : rows;
}

CScene::CScene()
{
    m_list.SetScene(this);
}

CScene::~CScene()
{
    delete m_work;
    if (m_overlay) {
        m_overlay->SetScene(nullptr);
    }
    m_list.SetScene(nullptr);
}

int CScene::SetTarget(CImage* image, bool invalidate)
{
    if (!image || !image->GetBits()) {
        return 1;
    }
    ExactToTiles();
    if (m_tiled) {
        // Tiles sized for another target: what they held is dirty as a whole.
        DropTiles();
        m_region.AddRect(RECT{0, 0, std::min(m_target->GetWidth(), image->GetWidth()),
                              std::min(m_target->GetHeight(), image->GetHeight())});
    }
    m_target = image;
    // The band walk counts the rows of any rectangle in one buffer, sized once for the target.
    m_rowCounts.reserve(static_cast<size_t>(image->GetHeight()) + 2);
    if (invalidate) {
        InvalidateAll();
    }
    return 0;
}

void CScene::SetOverlay(CDrawList* overlay)
{
    if (m_overlay && m_overlay != overlay) {
        m_overlay->SetScene(nullptr);
    }
    m_overlay = overlay;
    if (overlay) {
        overlay->SetScene(this);
    }
}

bool CScene::SetBackgroundImage(CSurface* image, LONG x, LONG y, bool invalidate)
{
    if (image && !image->GetBits()) {
        return false;
    }
    if (image) {
        m_anchorX = static_cast<LONG>(static_cast<uint32_t>(image->GetWidth()) / 2);
        m_anchorY = static_cast<LONG>(static_cast<uint32_t>(image->GetHeight()) / 2);
    }
    ReleaseBackgroundWork();
    m_background = image;
    m_bgX = x;
    m_bgY = y;
    if (invalidate) {
        InvalidateAll();
    }
    return true;
}

bool CScene::SetBackgroundPosition(LONG x, LONG y, bool invalidate)
{
    if (x == m_bgX && y == m_bgY)
        return false;
    m_bgX = x;
    m_bgY = y;
    if (invalidate)
        InvalidateAll();
    return true;
}

void CScene::SetBackgroundRGB(BYTE r, BYTE g, BYTE b, bool invalidate)
{
    SetBackgroundColor(static_cast<DWORD>(r) << 16 | static_cast<DWORD>(g) << 8 | b, invalidate);
}

void CScene::SetBackgroundColor(DWORD rgb, bool invalidate)
{
    m_background = nullptr;
    ReleaseBackgroundWork();
    m_color = rgb & 0xFFFFFF;
    if (invalidate) {
        InvalidateAll();
    }
}

void CScene::GetBackground(CSurface** image, LONG* x, LONG* y, BYTE* r, BYTE* g, BYTE* b) const
{
    if (image) {
        *image = m_background;
    }
    if (x) {
        *x = m_bgX;
    }
    if (y) {
        *y = m_bgY;
    }
    if (r) {
        *r = static_cast<BYTE>(m_color >> 16);
    }
    if (g) {
        *g = static_cast<BYTE>(m_color >> 8);
    }
    if (b) {
        *b = static_cast<BYTE>(m_color);
    }
}

bool CScene::SetBackgroundAnchor(int mode, LONG x, LONG y)
{
    if (!m_background) {
        return false;
    }
    const LONG w = m_background->GetWidth();
    const LONG h = m_background->GetHeight();
    const struct {
        LONG x, y;
    } kAnchors[] = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, h / 2}};
    if (mode >= 0 && mode < 5) {
        m_anchorX = kAnchors[mode].x;
        m_anchorY = kAnchors[mode].y;
    } else {
        m_anchorX = x;
        m_anchorY = y;
    }
    return true;
}

bool CScene::MakeWork(int bitsPerPixel)
{
    if (m_work) {
        return true;
    }
    auto* work = new (std::nothrow) CImage;
    if (!work) {
        return false;
    }
    if (work->Create(m_target->GetWidth(), m_target->GetHeight(), bitsPerPixel, 0) != 0) {
        delete work;
        return false;
    }
    m_work = work;
    return true;
}

int CScene::CreateBackgroundWork(bool recreate)
{
    if (!m_target) {
        return 1;
    }
    if (recreate) {
        delete m_work;
        m_work = nullptr;
    }
    if (!MakeWork(m_target->GetBitsPerPixel())) {
        return 2;
    }
    m_viewX = m_viewY = m_viewW = m_viewH = 0;
    m_viewSrc = RECT{0, 0, 0, 0};
    m_angle = 0;
    m_zoom = 0.0;
    return 0;
}

void CScene::ReleaseBackgroundWork()
{
    delete m_work;
    m_work = nullptr;
    m_viewW = m_viewH = 0;
    m_angle = 0;
    m_zoom = 0.0;
}

bool CScene::SetBackgroundView(LONG x, LONG y, LONG w, LONG h, const RECT* srcRect)
{
    if (!m_background || !m_target) {
        return false;
    }
    RECT whole;
    m_background->GetBounds(&whole);
    const RECT src = srcRect ? *srcRect : whole;
    if (m_work && x == m_viewX && y == m_viewY && w == m_viewW && h == m_viewH && SameRect(src, m_viewSrc)) {
        return false;
    }
    const LONG tw = m_target->GetWidth();
    const LONG th = m_target->GetHeight();
    if ((w == 0 && h == 0) || (x == 0 && y == 0 && w == tw && h == th && SameRect(src, whole))) {
        ReleaseBackgroundWork();
        InvalidateAll();
        return true;
    }
    if (w <= 0) {
        w = tw;
    }
    if (h <= 0) {
        h = th;
    }
    if (!MakeWork(m_background->GetBitsPerPixel())) {
        return false;
    }
    bool filled = false;
    if (x > 0 || y > 0 || AddClamped(x, w) < tw || AddClamped(y, h) < th) {
        FillColor(m_work, RECT{0, 0, tw, th});
        filled = true;
    }
    const SIZE size{w, h};
    RECT from = src;
    int result;
    if (m_background->GetBitsPerPixel() == 32 && g_pPixelLib && g_PixelLibFuncs.stretchBlend) {
        result = g_PixelLibFuncs.stretchBlend(m_work, m_background, &size, x, y, &from, 0, m_filter, 255, 0);
    } else if ((m_filter & 0x0F) == 0) {
        result = m_work->StretchCopy(m_background, &size, x, y, &from, false);
    } else {
        result = SmoothStretchCopy(*m_work, m_background, &size, x, y, &from);
    }
    if (result != 0 && !filled) {
        FillColor(m_work, RECT{0, 0, tw, th});
    }
    m_viewX = x;
    m_viewY = y;
    m_viewW = w;
    m_viewH = h;
    m_viewSrc = src;
    m_angle = 0;
    m_zoom = 0.0;
    InvalidateAll();
    return true;
}

bool CScene::SetBackgroundRotateZoom(LONG cx, LONG cy, int angle, double zoom)
{
    if (!m_background || m_background->GetBitsPerPixel() != 32 || !m_target) {
        return false;
    }
    if (m_work && cx == m_viewX && cy == m_viewY && angle == m_angle && zoom == m_zoom) {
        return false;
    }
    QuadPoint quad[4];
    const int64_t destX = static_cast<int64_t>(cx) - m_anchorX;
    const int64_t destY = static_cast<int64_t>(cy) - m_anchorY;
    const bool identity = (angle & 511) == 0 && zoom == 1.0;
    if (identity || !(zoom > 0.0) || destX != static_cast<int32_t>(destX) || destY != static_cast<int32_t>(destY) ||
        !ComputeRotateZoomQuad(quad, static_cast<int32_t>(destX), static_cast<int32_t>(destY), angle, zoom,
                               m_background->GetWidth(), m_background->GetHeight(), m_anchorX, m_anchorY, nullptr,
                               nullptr, nullptr, nullptr)) {
        ReleaseBackgroundWork();
    } else {
        if (m_work && m_work->GetBitsPerPixel() != 32) {
            delete m_work;
            m_work = nullptr;
        }
        if (!MakeWork(32)) {
            return false;
        }
        const RECT whole{0, 0, m_target->GetWidth(), m_target->GetHeight()};
        RECT src;
        m_background->GetBounds(&src);
        const PixelLibPoint corners[3] = {{quad[0].x, quad[0].y}, {quad[1].x, quad[1].y}, {quad[2].x, quad[2].y}};
        RECT changed{};
        const bool drawn = g_pPixelLib && g_PixelLibFuncs.drawQuad &&
                           g_PixelLibFuncs.drawQuad(m_work, m_background, corners, &src, 0, m_filter, 255, 0, 1,
                                                    m_color, &changed) == 0;
        if (!drawn) {
            FillColor(m_work, whole);
        }
        m_viewX = cx;
        m_viewY = cy;
        m_angle = angle;
        m_zoom = zoom;
        m_viewW = m_viewH = 0;
    }
    InvalidateAll();
    return true;
}

int CScene::SwapBackground(CScene* other, bool invalidate)
{
    if (!other) {
        return 1;
    }
    std::swap(m_background, other->m_background);
    std::swap(m_bgX, other->m_bgX);
    std::swap(m_bgY, other->m_bgY);
    std::swap(m_color, other->m_color);
    std::swap(m_work, other->m_work);
    std::swap(m_viewX, other->m_viewX);
    std::swap(m_viewY, other->m_viewY);
    std::swap(m_viewW, other->m_viewW);
    std::swap(m_viewH, other->m_viewH);
    std::swap(m_viewSrc, other->m_viewSrc);
    std::swap(m_angle, other->m_angle);
    std::swap(m_zoom, other->m_zoom);
    std::swap(m_anchorX, other->m_anchorX);
    std::swap(m_anchorY, other->m_anchorY);
    if (invalidate) {
        InvalidateAll();
        other->InvalidateAll();
    }
    return 0;
}

int CScene::InvalidateAll()
{
    if (!m_target) {
        return 1;
    }
    for (CDrawList* list : {&m_list, m_overlay}) {
        for (DrawNode* node = list ? list->Head() : nullptr; node; node = node->next) {
            if (node->drawable->IsVisible() && node->drawable->GetAlpha() != 0) {
                node->drawable->SetDirty(true);
                node->last.left = -1;
            }
        }
    }
    m_region.Reset();
    ExactToTiles();
    DropTiles();
    m_full = false;
    m_walked.clear();
    m_region.AddRect(RECT{0, 0, m_target->GetWidth(), m_target->GetHeight()});
    return 0;
}

bool CScene::InvalidateClippedRect(RECT* rect)
{
    if (!m_target) {
        return false;
    }
    if (rect && m_target->ClipRectToBounds(rect)) {
        m_region.AddRect(*rect);
    }
    return true;
}

void CScene::ClearDirtyState()
{
    for (CDrawList* list : {&m_list, m_overlay}) {
        for (DrawNode* node = list ? list->Head() : nullptr; node; node = node->next) {
            node->drawable->SetDirty(false);
        }
    }
    m_region.Reset();
    ExactToTiles();
    DropTiles();
    m_full = false;
    m_walked.clear();
}

namespace {

// Past this many dirty rectangles merging and composing each costs more than it saves (a few
// thousand moving particles made the redraw quadratic in their number): they go into tiles.
constexpr int kMaxDirtyRects = 64;
// Past that many, the pieces (each dirty drawable's old and new rectangles, overlaps counted twice)
// covering at least this share of the target's pixels repaint all of it: a copy of whole rows and
// each drawable drawn whole cost less than finding and drawing the pieces (two thousand flakes).
constexpr int64_t kFullPercent = 40;
// Below that, they are repainted one by one while their rows' cache lines (a row one more, for
// where it starts) come to at most this share of the target's; past it the tiles' rows, read in
// order, cost less (a tall thin rain streak reaches a line a pixel).
constexpr int64_t kExactPercent = 100;
constexpr int64_t kLinePixels = 16;

bool Contains(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Tile rows, and the narrowest tile column: fine enough that a thin falling line or a small flake
// repaints little more than itself. Columns widen so that a row of tiles takes at most
// kMaxTileWords words.
constexpr LONG kTileRows = 16;
constexpr LONG kTileColumnPixels = 4;
constexpr int kMaxTileWords = 64;
// Gaps between marked tiles of a row up to this wide are repainted with them.
constexpr LONG kTileGapPixels = 32;
static_assert(kTileGapPixels / kTileColumnPixels < 64, "a gap is filled by shifts within two words");
// How far ahead the walks over a crowd of drawables ask for a drawable, and how many of its bytes:
// those a plan reads (a particle sprite's picture lies past its third line), or, for the walks that
// only look where it lies, those up to a sprite's screen rectangle.
constexpr size_t kDrawableAhead = 4;
constexpr uintptr_t kDrawableBytes = 4 * 64;
constexpr uintptr_t kPlaceBytes = 104;

// The drawables of a crowd lie scattered in memory and each is looked at in turn: the walks ask
// for the ones a few entries on while this one is handled, each line the bytes touch (a drawable
// starts anywhere in a line).
void AskDrawable(const CDrawable* drawable, uintptr_t bytes = kDrawableBytes)
{
    const auto at = reinterpret_cast<uintptr_t>(drawable);
    for (uintptr_t line = at & ~uintptr_t{63}; line < at + bytes; line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

// The node kDrawableAhead on from node in the direction of step (nullptr past the end).
DrawNode* NodeAhead(DrawNode* node, DrawNode* DrawNode::*step)
{
    for (size_t i = 0; i < kDrawableAhead && node; ++i) {
        node = node->*step;
    }
    return node;
}
// A whole repaint is composed in strips of about this many pixels (a megabyte of target).
constexpr LONG kFullStripPixels = 256 * 1024;
// The tiles' strips are half that: rain over full HD repaints most of each strip in thin pieces, and
// its streaks, blended a line a pixel after the strip's background, found those lines still in the
// level-2 cache (a twentieth faster than strips of a megabyte).
constexpr LONG kTileStripPixels = 128 * 1024;
// A whole repaint asks for the next strip's background while a strip blends only up to this size:
// with the strip's own two pictures it still fits a level-2 cache of 2 MB.
constexpr ptrdiff_t kAskNextStripBytes = 512 * 1024;

// The first column from `from` on whose tile is marked (set) or not (!set) in a row of `words`
// words; words * 64 when there is none.
int NextTile(const uint64_t* row, int words, int from, bool set)
{
    for (int word = from / 64; word < words; ++word) {
        uint64_t bits = set ? row[word] : ~row[word];
        if (word == from / 64) {
            bits &= ~uint64_t{0} << (from % 64);
        }
        if (bits != 0) {
            return word * 64 + std::countr_zero(bits);
        }
    }
    return words * 64;
}

// Marks the gaps of up to `gap` unmarked tiles between marked ones in a row of `words` words: a
// copy of a narrow gap's pixels costs less than another piece. A few shifts a word (a closing of
// the row by gap + 1 columns) rather than a walk from run to run, which mispredicted at every one.
void FillNarrowGaps(uint64_t* row, size_t words, int gap)
{
    uint64_t any = 0;
    for (size_t word = 0; word < words; ++word) {
        any |= row[word];
    }
    if (any == 0 || gap <= 0) {
        return;
    }
    // reach: a column with a mark among itself and the gap columns before it (past the row's end
    // too). A column is in a narrow gap (or marked) where it and the gap columns after it all have
    // reach.
    uint64_t reach[kMaxTileWords + 1];
    for (size_t word = 0; word <= words; ++word) {
        const uint64_t here = word < words ? row[word] : 0, before = word > 0 ? row[word - 1] : 0;
        uint64_t bits = here;
        for (int k = 1; k <= gap; ++k) {
            bits |= here << k | before >> (64 - k);
        }
        reach[word] = bits;
    }
    for (size_t word = 0; word < words; ++word) {
        const uint64_t after = reach[word + 1];
        uint64_t bits = reach[word];
        for (int k = 1; k <= gap; ++k) {
            bits &= reach[word] >> k | after << (64 - k);
        }
        row[word] |= bits;
    }
}

// The bits of columns [first, last] that fall in word `word`.
uint64_t ColumnBits(int first, int last, int word)
{
    const int from = std::max(first - word * 64, 0), to = std::min(last - word * 64, 63);
    return from > to ? 0 : (to == 63 ? ~uint64_t{0} : (uint64_t{1} << (to + 1)) - 1) & (~uint64_t{0} << from);
}

} // namespace

void CScene::AddCollected(const RECT& rect)
{
    if (m_tiled) {
        MarkTiles(rect);
        return;
    }
    m_region.AddRect(rect);
    if (m_region.Count() > kMaxDirtyRects) {
        StartTiles();
    }
}

void CScene::StartTiles()
{
    if (!m_target) {
        // No grid to mark in: the bounds are repainted whole.
        if (!m_region.BoundsValid())
            m_region.RecomputeBounds();
        const RECT bounds = m_region.Bounds();
        m_region.Reset();
        m_region.AddRect(bounds);
        return;
    }
    const LONG width = m_target->GetWidth();
    // Powers of two: a tile's column and row are shifts, not divisions (a few per particle).
    m_tileW = static_cast<LONG>(std::bit_ceil(static_cast<uint32_t>(
        std::max<LONG>(kTileColumnPixels, (width + kMaxTileWords * 64 - 1) / (kMaxTileWords * 64)))));
    m_tileH = kTileRows;
    m_tileWShift = std::countr_zero(static_cast<uint32_t>(m_tileW));
    m_tileHShift = std::countr_zero(static_cast<uint32_t>(m_tileH));
    m_tileWords = static_cast<int>((width + m_tileW * 64 - 1) / (m_tileW * 64));
    const size_t rows = static_cast<size_t>((m_target->GetHeight() + kTileRows - 1) / kTileRows);
    m_tiles.assign(rows * m_tileWords, 0);
    // A row's runs are parted by gaps too wide to fill, so a row holds at most this many: the
    // lists are sized once here and a redraw never grows them.
    const size_t columns = static_cast<size_t>(m_tileWords) * 64;
    const size_t runsPerRow = columns / static_cast<size_t>(kTileGapPixels / m_tileW + 2) + 1;
    m_tileRects.reserve(rows * runsPerRow);
    m_openRects.reserve(runsPerRow);
    m_nextOpen.reserve(runsPerRow);
    m_tiled = true;
    for (RectNode* node = m_region.Head(); node;) {
        MarkTiles(node->rect);
        node = node->next == m_region.Head() ? nullptr : node->next;
    }
    m_region.Reset();
}

void CScene::MarkTiles(const RECT& rect)
{
    RECT r;
    if (!IntersectRects(&r, rect, RECT{0, 0, m_target->GetWidth(), m_target->GetHeight()})) {
        return;
    }
    const auto first = static_cast<int>(r.left >> m_tileWShift);
    const auto last = static_cast<int>((r.right - 1) >> m_tileWShift);
    const auto words = static_cast<size_t>(m_tileWords);
    const auto bottom = static_cast<size_t>((r.bottom - 1) >> m_tileHShift);
    // The end words' bits once for all rows (a particle marks two rects a step, mostly in one word).
    const auto firstWord = static_cast<size_t>(first / 64), lastWord = static_cast<size_t>(last / 64);
    const uint64_t head = ColumnBits(first, last, first / 64), tail = ColumnBits(first, last, last / 64);
    for (auto row = static_cast<size_t>(r.top >> m_tileHShift); row <= bottom && (row + 1) * words <= m_tiles.size(); ++row) {
        uint64_t* marks = &m_tiles[row * words];
        marks[firstWord] |= head;
        for (size_t word = firstWord + 1; word < lastWord; ++word) {
            marks[word] = ~uint64_t{0};
        }
        marks[lastWord] |= tail;
    }
}

void CScene::DropTiles()
{
    m_tiled = false;
    std::fill(m_tiles.begin(), m_tiles.end(), uint64_t{0});
}

void CScene::CollectDirtyRects(DrawNode** ownTail, DrawNode** overlayTail)
{
    ExactToTiles();
    // The target's clip taken once: each of a thousand particles used to ask for it.
    const RECT* clip = m_target ? &m_target->ClipRect() : nullptr;
    m_pieces.clear();
    m_walked.clear();
    m_overlayWalked = 0;
    bool drawn = !m_hideList;
    const auto visit = [&](DrawNode* node) {
        CDrawable* drawable = node->drawable;
        if (!drawable->IsDirty()) {
            if (drawn && drawable->IsVisible() && drawable->GetAlpha() != 0) {
                m_walked.push_back(Walked{drawable, RECT{0, 0, 0, 0}, false});
            }
            return;
        }
        if (node->last.left != -1) {
            m_pieces.push_back(node->last);
        }
        // Read in place and cut in registers: a copy filled through calls field by field and then
        // read whole waited for its stores, a crowd's drawables one after another.
        const RECT& screen = *drawable->GetScreenRectPtr();
        drawable->SetDirty(false);
        RECT r{};
        if (clip) {
            r = RECT{std::max(screen.left, clip->left), std::max(screen.top, clip->top),
                     std::min(screen.right, clip->right), std::min(screen.bottom, clip->bottom)};
        }
        if (clip && r.left < r.right && r.top < r.bottom) {
            m_pieces.push_back(r);
            node->last = r;
            if (drawn && drawable->IsVisible() && drawable->GetAlpha() != 0) {
                m_walked.push_back(Walked{drawable, r, true});
            }
        } else {
            node->last.left = -1;
        }
    };
    if (m_listNodesVersion != m_list.Version()) {
        m_listNodes.clear();
        for (DrawNode* node = m_list.Head(); node; node = node->next) {
            m_listNodes.push_back(node);
        }
        m_listNodesVersion = m_list.Version();
    }
    const size_t count = m_listNodes.size();
    for (size_t i = 0; i < count; ++i) {
        // The node twice as far on is asked for first, so that its drawable can be asked for in turn.
        if (i + 2 * kDrawableAhead < count) {
            __builtin_prefetch(m_listNodes[i + 2 * kDrawableAhead]);
        }
        if (i + kDrawableAhead < count) {
            AskDrawable(m_listNodes[i + kDrawableAhead]->drawable, kPlaceBytes);
        }
        visit(m_listNodes[i]);
    }
    m_overlayWalked = m_walked.size();
    drawn = !m_hideOverlay;
    DrawNode* ahead = NodeAhead(m_overlay ? m_overlay->Head() : nullptr, &DrawNode::next);
    for (DrawNode* node = m_overlay ? m_overlay->Head() : nullptr; node; node = node->next) {
        if (ahead) {
            AskDrawable(ahead->drawable, kPlaceBytes);
            ahead = ahead->next;
        }
        visit(node);
    }
    SettleCollected();
    if (ownTail) {
        *ownTail = m_list.Tail();
    }
    if (overlayTail) {
        *overlayTail = m_overlay ? m_overlay->Tail() : nullptr;
    }
    if (g_bMergeUpdateRects) {
        m_region.Optimize();
    }
}

void CScene::SettleCollected()
{
    if (m_full && m_target) {
        // A whole repaint collected before and not yet composed covers everything since.
        m_pieces.clear();
        m_region.Reset();
        return;
    }
    const size_t count = m_region.Count() + m_pieces.size();
    if (!m_target || m_tiled || count <= static_cast<size_t>(kMaxDirtyRects)) {
        for (const RECT& rect : m_pieces) {
            AddCollected(rect);
        }
        m_pieces.clear();
        m_walked.clear();
        return;
    }
    for (RectNode* node = m_region.Head(); node;) {
        m_pieces.push_back(node->rect);
        node = node->next == m_region.Head() ? nullptr : node->next;
    }
    m_region.Reset();
    const RECT bounds{0, 0, m_target->GetWidth(), m_target->GetHeight()};
    int64_t area = 0, lines = 0;
    for (const RECT& rect : m_pieces) {
        const int64_t width = rect.right - rect.left, rows = rect.bottom - rect.top;
        area += width * rows;
        lines += ((width + kLinePixels - 1) / kLinePixels + 1) * rows;
    }
    // Without a background the drawables blend over what is there, so only what is dirty may be
    // drawn again: tiles.
    const bool painted = !m_noBackground;
    if (painted && area * 100 >= kFullPercent * int64_t{bounds.right} * bounds.bottom) {
        m_pieces.clear();
        m_full = true;
        return;
    }
    const int64_t targetLines = (int64_t{bounds.right} + kLinePixels - 1) / kLinePixels * bounds.bottom;
    bool exact = painted && lines * 100 <= kExactPercent * targetLines;
    if (exact && std::any_of(m_walked.begin(), m_walked.end(), [](const Walked& w) { return !w.moved; })) {
        // A drawable in place that reaches a piece would need drawing in parts: the tiles do that.
        StartTiles();
        for (const RECT& rect : m_pieces) {
            MarkTiles(rect);
        }
        for (const Walked& walked : m_walked) {
            RECT part;
            if (!walked.moved && IntersectRects(&part, *walked.drawable->GetScreenRectPtr(), bounds) &&
                TileCover(part) != 0) {
                exact = false;
                break;
            }
        }
        if (exact) {
            DropTiles();
        }
    } else if (!exact) {
        StartTiles();
        for (const RECT& rect : m_pieces) {
            MarkTiles(rect);
        }
    }
    m_exact = exact;
    if (!exact) {
        m_pieces.clear();
        m_walked.clear();
    }
}

void CScene::ExactToTiles()
{
    if (!m_exact) {
        return;
    }
    m_exact = false;
    m_walked.clear();
    if (!m_tiled) {
        StartTiles();
    }
    for (const RECT& rect : m_pieces) {
        MarkTiles(rect);
    }
    m_pieces.clear();
}

bool CScene::CollectAnyDirty(DrawNode** ownTail, DrawNode** overlayTail)
{
    CollectDirtyRects(ownTail, overlayTail);
    return m_region.Count() != 0 || m_tiled || m_exact || m_full;
}

void CScene::FillColor(CImage* image, const RECT& rect) const
{
    if (image->GetBitsPerPixel() == 32) {
        image->FillRect32(m_color, &rect);
    } else if (image->GetBitsPerPixel() == 8) {
        image->FillRect(static_cast<BYTE>(m_color >> 16), 0, 0, &rect);
    }
}

void CScene::PrefetchBackground(const RECT& rect) const
{
    // The next piece's rows are asked for while this one is painted: short rows a pitch apart are
    // too short a walk for the processor's own prefetch.
    const auto [source, ox, oy] = BackgroundSource();
    if (m_noBackground || !source || source->GetBitsPerPixel() != 32 || m_target->GetBitsPerPixel() != 32) {
        return;
    }
    const RECT from = MovedRect(rect, ox, oy);
    RECT covered;
    if (!IntersectRects(&covered, from, source->ClipRect()) || !SameRect(covered, from)) {
        return;
    }
    const LONG pitch = m_target->GetPitch(), sourcePitch = source->GetPitch();
    const BYTE* to = m_target->GetBits() + intptr_t{rect.top} * pitch + intptr_t{rect.left} * 4;
    const BYTE* in = source->GetBits() + intptr_t{from.top} * sourcePitch + intptr_t{from.left} * 4;
    const intptr_t last = intptr_t{rect.right - rect.left} * 4 - 1;
    for (LONG y = rect.top; y < rect.bottom; ++y, to += pitch, in += sourcePitch) {
        __builtin_prefetch(to, 1);
        __builtin_prefetch(to + last, 1);
        __builtin_prefetch(in);
        __builtin_prefetch(in + last);
    }
}

namespace {

// Pieces of more pixels than a cache band (see CacheBandHeight).
constexpr int64_t kLargePiecePixels = 64 * 1024;

} // namespace

void CScene::PaintBackground(CImage* image, const RECT& rect) const
{
    if (m_noBackground) {
        return;
    }
    const auto [source, ox, oy] = BackgroundSource();
    if (!source) {
        FillColor(image, rect);
        return;
    }
    const RECT from = MovedRect(rect, ox, oy);
    // What the source does not cover (a smaller or offset background) or keys out gets the
    // colour: it used to keep whatever was drawn there before, so moving sprites left trails.
    RECT covered{};
    if (!IntersectRects(&covered, from, source->ClipRect()) || source->GetColorKey() != kNoColorKey) {
        FillColor(image, rect);
    } else if (!SameRect(covered, from)) {
        // Only the strips left uncovered: a shaking background would otherwise be filled whole
        // and then copied over.
        const RECT in = MovedRect(covered, -int64_t{ox}, -int64_t{oy});
        if (!SameRect(MovedRect(in, ox, oy), covered)) {
            FillColor(image, rect);
        } else {
            const RECT strips[4] = {{rect.left, rect.top, rect.right, in.top},
                                    {rect.left, in.bottom, rect.right, rect.bottom},
                                    {rect.left, in.top, in.left, in.bottom},
                                    {in.right, in.top, rect.right, in.bottom}};
            for (const RECT& strip : strips) {
                if (strip.left < strip.right && strip.top < strip.bottom) {
                    FillColor(image, strip);
                }
            }
        }
    }
    if (SameRect(covered, from) && image->GetBitsPerPixel() == 32 && source->GetBitsPerPixel() == 32 &&
        image->GetBits() != source->GetBits() && Contains(image->ClipRect(), rect)) {
        // The plain 32-bit case row by row: a redraw of scattered particles paints hundreds of
        // small pieces, where the general copy's checks cost more than the pixels.
        const LONG width = rect.right - rect.left;
        const LONG pitch = image->GetPitch(), sourcePitch = source->GetPitch();
        // A piece larger than a band (a frame composed whole) goes by the vector rows where the
        // library's copy of megabytes in one call is the slower (raster/memory_walks.cpp).
        const bool large = int64_t{width} * (rect.bottom - rect.top) > kLargePiecePixels &&
                           !raster_detail::Habits().largeCopiesByLibrary;
        (g_bUseMmx && UseAvx2() && width >= 8 && large ? CopyRows32Avx2 : g_bUseMmx ? CopyRows32Mmx : CopyRows32)(
            image->GetBits() + intptr_t{rect.top} * pitch + intptr_t{rect.left} * 4,
            source->GetBits() + intptr_t{from.top} * sourcePitch + intptr_t{from.left} * 4, pitch - width * 4,
            sourcePitch - width * 4, width, rect.bottom - rect.top);
        image->MarkChanged(rect);
        return;
    }
    image->Copy(source, rect.left, rect.top, &from, false);
}

void CScene::BackgroundBlock(const RECT& rect, const BYTE*& first, const BYTE*& end) const
{
    first = end = nullptr;
    const auto [source, ox, oy] = BackgroundSource();
    if (m_noBackground || !source || source->GetBitsPerPixel() != 32 || source->GetBits() == nullptr) {
        return;
    }
    RECT from{};
    if (!IntersectRects(&from, MovedRect(rect, ox, oy), source->ClipRect())) {
        return;
    }
    const LONG pitch = source->GetPitch();
    first = source->GetBits() + intptr_t{from.top} * pitch + intptr_t{from.left} * 4;
    end = source->GetBits() + intptr_t{from.bottom - 1} * pitch + intptr_t{from.right} * 4;
}

void CScene::CollectShown(DrawNode* tail, const RECT& rect)
{
    for (DrawNode* node = tail; node; node = node->prev) {
        CDrawable* drawable = node->drawable;
        RECT part;
        if (drawable->IsVisible() && drawable->GetAlpha() != 0 &&
            IntersectRects(&part, *drawable->GetScreenRectPtr(), rect)) {
            Shown shown{drawable, part.top, part.bottom, false, DrawPlan{}};
            shown.planned = drawable->PlanRegion(m_target, rect, shown.plan);
            LONG width = part.right - part.left;
            if (shown.planned) {
                // Only the rows the plan draws (none for an empty one) call the drawable.
                shown.top = std::max(shown.top, shown.plan.screen.top);
                shown.bottom = std::min(shown.bottom, shown.plan.screen.bottom);
                if (shown.top >= shown.bottom) {
                    continue;
                }
                width = std::min(width, shown.plan.screen.right - shown.plan.screen.left);
            }
            m_shownPixels += int64_t{width} * (shown.bottom - shown.top);
            m_shown.push_back(shown);
        }
    }
}

void CScene::StartBands(const RECT& rect)
{
    // Counted by row rather than sorted: a few thousand particles made two sorts a tenth of the
    // redraw. Every row lies in [rect.top, rect.bottom].
    const auto count = static_cast<uint32_t>(m_shown.size());
    const auto rows = static_cast<size_t>(rect.bottom - rect.top) + 2;
    // A few drawables (a message window over the text it reveals) are put in order in place: the
    // count over every row of the rectangle cost more than the rows drawn. Stable, as the count.
    constexpr uint32_t kFewShown = 8;
    const auto fewByRow = [&](std::vector<uint32_t>& order, LONG Shown::*row) {
        order.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = i;
            for (; at > 0 && m_shown[order[at - 1]].*row > m_shown[i].*row; --at) {
                order[at] = order[at - 1];
            }
            order[at] = i;
        }
    };
    const auto byRow = [&](std::vector<uint32_t>& order, LONG Shown::*row) {
        if (count <= kFewShown) {
            fewByRow(order, row);
            return;
        }
        m_rowCounts.assign(rows, 0);
        for (const Shown& shown : m_shown) {
            ++m_rowCounts[static_cast<size_t>(shown.*row - rect.top) + 1];
        }
        for (size_t i = 1; i < rows; ++i) {
            m_rowCounts[i] += m_rowCounts[i - 1];
        }
        order.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            order[m_rowCounts[static_cast<size_t>(m_shown[i].*row - rect.top)]++] = i;
        }
    };
    byRow(m_byTop, &Shown::top);
    byRow(m_byBottom, &Shown::bottom);
    m_active.assign((count + 63) / 64, 0);
    m_entered = 0;
    m_left = 0;
}

void CScene::DrawBand(const RECT& band)
{
    // A drawable reaches only the rows of its screen rectangle: it joins the walk at the first
    // band it reaches and leaves after its last, so the bands it misses (most of them, for small
    // sprites on a wide rectangle) cost neither a call nor a look.
    for (; m_entered < m_byTop.size() && m_shown[m_byTop[m_entered]].top < band.bottom; ++m_entered) {
        m_active[m_byTop[m_entered] / 64] |= uint64_t{1} << (m_byTop[m_entered] % 64);
    }
    for (; m_left < m_byBottom.size() && m_shown[m_byBottom[m_left]].bottom <= band.top; ++m_left) {
        m_active[m_byBottom[m_left] / 64] &= ~(uint64_t{1} << (m_byBottom[m_left] % 64));
    }
    for (size_t word = 0; word < m_active.size(); ++word) {
        for (uint64_t bits = m_active[word]; bits != 0; bits &= bits - 1) {
            const Shown& shown = m_shown[word * 64 + static_cast<size_t>(std::countr_zero(bits))];
            if (shown.planned) {
                shown.drawable->DrawPlannedRows(m_target, shown.plan, band.top, band.bottom);
            } else {
                shown.drawable->DrawRegion(m_target, band);
            }
        }
    }
}

bool CScene::DrawsLists() const
{
    return (!m_hideList && m_list.Head()) || (!m_hideOverlay && m_overlay && m_overlay->Head());
}

void CScene::PaintPieces()
{
    const auto [source, ox, oy] = BackgroundSource();
    const RECT bounds{0, 0, m_target->GetWidth(), m_target->GetHeight()};
    const RECT from = MovedRect(bounds, ox, oy);
    RECT covered;
    // The plain case checked once for all pieces: a 32-bit background without a key under the whole
    // target. Else each piece as any rectangle.
    const bool plain = source && source->GetBitsPerPixel() == 32 && m_target->GetBitsPerPixel() == 32 &&
                       source->GetColorKey() == kNoColorKey && source->GetBits() != m_target->GetBits() &&
                       IntersectRects(&covered, from, source->ClipRect()) && SameRect(covered, from);
    const RECT& clip = m_target->ClipRect();
    BYTE* const bits = m_target->GetBits();
    const LONG pitch = m_target->GetPitch();
    const BYTE* const sourceBits = plain ? source->GetBits() : nullptr;
    const LONG sourcePitch = plain ? source->GetPitch() : 0;
    const auto copy = g_bUseMmx ? CopyRows32Mmx : CopyRows32;
    // The pieces lie scattered over both images, a row a cache line: the rows of the pieces a few
    // on are asked for while this one is copied.
    constexpr size_t kPiecesAhead = 4;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        const RECT& rect = m_pieces[i];
        if (plain && i + kPiecesAhead < m_pieces.size()) {
            PrefetchBackground(m_pieces[i + kPiecesAhead]);
        }
        if (!plain || !Contains(clip, rect)) {
            PaintBackground(m_target, rect);
            continue;
        }
        const LONG width = rect.right - rect.left;
        copy(bits + intptr_t{rect.top} * pitch + intptr_t{rect.left} * 4,
             sourceBits + (intptr_t{rect.top} + oy) * sourcePitch + (intptr_t{rect.left} + ox) * 4,
             pitch - width * 4, sourcePitch - width * 4, width, rect.bottom - rect.top);
        m_target->MarkChanged(rect);
    }
}

template <class Piece, class Done> void CScene::ComposeExact(bool handsOn, Piece&& piece, Done&& done)
{
    m_exact = false;
    PaintPieces();
    // Every pixel a moved drawable covers was repainted, and no drawable in place reaches a piece:
    // each moved one is drawn whole, in drawing order (each list tail to head, the overlay last).
    const auto draw = [&](size_t i, size_t end) {
        if (i >= end + kDrawableAhead) {
            AskDrawable(m_walked[i - kDrawableAhead].drawable);
        }
        if (!m_walked[i].moved) {
            return;
        }
        CDrawable* drawable = m_walked[i].drawable;
        const RECT& part = m_walked[i].part;
        DrawPlan plan;
        if (drawable->PlanRegion(m_target, part, plan)) {
            drawable->DrawPlannedRows(m_target, plan, part.top, part.bottom);
        } else {
            drawable->DrawRegion(m_target, part);
        }
    };
    for (size_t i = m_overlayWalked; i-- > 0;) {
        draw(i, 0);
    }
    for (size_t i = m_walked.size(); i-- > m_overlayWalked;) {
        draw(i, m_overlayWalked);
    }
    m_walked.clear();
    if (handsOn) {
        // The pieces overlap: what is handed on is the tiles over them, fewer and apart.
        StartTiles();
        for (const RECT& rect : m_pieces) {
            MarkTiles(rect);
        }
        MakeTileRects(0, m_tiles.size() / static_cast<size_t>(m_tileWords) - 1);
        for (const RECT& rect : m_tileRects) {
            piece(rect);
            done(rect);
        }
        DropTiles();
    }
    m_pieces.clear();
}

template <class Piece, class Done> void CScene::ComposeFull(Piece&& piece, Done&& done)
{
    m_full = false;
    const LONG width = m_target->GetWidth();
    const LONG height = m_target->GetHeight();
    const RECT bounds{0, 0, width, height};
    // Strips of a power of two of rows small enough to stay in the cache while the background is
    // painted and the drawables are blended over it; each drawable goes to the strips it reaches,
    // in drawing order.
    const LONG stripRows = std::max<LONG>(1, kFullStripPixels / std::max<LONG>(width, 1));
    const int stripShift = std::bit_width(static_cast<uint32_t>(stripRows)) - 1;
    const size_t strips = static_cast<size_t>((height - 1) >> stripShift) + 1;
    m_stripEntries.clear();
    // Sized as the tiles' lists are, so that particles coming into view grow no list.
    if (m_stripEntries.capacity() < m_stripReach) {
        m_stripEntries.reserve(m_stripReach);
    }
    size_t reach = 0;
    const auto enter = [&](size_t i, size_t end) {
        if (i >= end + kDrawableAhead) {
            AskDrawable(m_walked[i - kDrawableAhead].drawable, kPlaceBytes);
        }
        CDrawable* drawable = m_walked[i].drawable;
        const RECT* screen = drawable->GetScreenRectPtr();
        const int64_t tall = int64_t{screen->bottom} - screen->top;
        reach += std::min(strips, static_cast<size_t>(std::max<int64_t>(tall - 1, 0) >> stripShift) + 2);
        RECT part;
        if (IntersectRects(&part, *screen, bounds)) {
            const auto first = static_cast<uint32_t>(part.top >> stripShift);
            const auto last = static_cast<uint32_t>((part.bottom - 1) >> stripShift);
            for (uint32_t strip = first; strip <= last; ++strip) {
                m_stripEntries.push_back(StripEntry{strip, drawable, part});
            }
        }
    };
    for (size_t i = m_overlayWalked; i-- > 0;) {
        enter(i, 0);
    }
    for (size_t i = m_walked.size(); i-- > m_overlayWalked;) {
        enter(i, m_overlayWalked);
    }
    m_walked.clear();
    OrderStripEntries(strips, reach);
    size_t next = 0;
    for (size_t strip = 0; strip < strips; ++strip) {
        const LONG top = static_cast<LONG>(strip << stripShift);
        const RECT area{0, top, width, std::min<LONG>(height, top + (LONG{1} << stripShift))};
        PaintBackground(m_target, area);
        const size_t end = m_stripStarts[strip];
        // While this strip's drawables blend, the next strip's background is asked into the
        // level-2 cache a few lines an entry: its copy then no longer waits on the shared cache
        // alone, as the two pictures of an 800x600 frame outgrow the level-2 cache (a flake crowd
        // there took about 2% less next to the library's blends).
        const BYTE* ask = nullptr;
        const BYTE* askEnd = nullptr;
        size_t askStep = 0;
        if (strip + 1 < strips && end > next) {
            const LONG nextTop = top + (LONG{1} << stripShift);
            BackgroundBlock(
                RECT{0, nextTop, width, std::min<LONG>(height, nextTop + (LONG{1} << stripShift))}, ask,
                askEnd);
            if (askEnd - ask > kAskNextStripBytes) {
                ask = askEnd = nullptr;
            }
            if (ask < askEnd) {
                const auto lines = static_cast<size_t>(askEnd - ask + 63) / 64;
                askStep = (lines + (end - next) - 1) / (end - next) * 64;
            }
        }
        for (; next < end; ++next) {
            if (next + kDrawableAhead < m_stripOrder.size()) {
                AskDrawable(m_stripOrder[next + kDrawableAhead].drawable);
            }
            for (const BYTE* const stop = ask + std::min<size_t>(askStep, static_cast<size_t>(askEnd - ask));
                 ask < stop; ask += 64) {
                __builtin_prefetch(ask, 0, 2);
            }
            CDrawable* drawable = m_stripOrder[next].drawable;
            RECT part = m_stripOrder[next].part;
            part.top = std::max(part.top, area.top);
            part.bottom = std::min(part.bottom, area.bottom);
            DrawPlan plan;
            if (drawable->PlanRegion(m_target, part, plan)) {
                drawable->DrawPlannedRows(m_target, plan, part.top, part.bottom);
            } else {
                drawable->DrawRegion(m_target, part);
            }
        }
        piece(area);
        done(area);
    }
}

template <class Piece, class Done>
void CScene::ComposeRegion(Bands bands, bool handsOn, DrawNode* ownTail, DrawNode* overlayTail, Piece&& piece,
                           Done&& done)
{
    if (m_full) {
        ComposeFull(piece, done);
    }
    if (m_exact) {
        ComposeExact(handsOn, piece, done);
    }
    if (m_tiled) {
        ComposeTiles(ownTail, overlayTail, piece, done);
    }
    for (RectNode* node = m_region.Head(); node;) {
        const RECT rect = node->rect;
        // The drawables over this rectangle, in drawing order, found once rather than once a band.
        m_shown.clear();
        m_shownPixels = 0;
        if (!m_hideList) {
            CollectShown(ownTail, rect);
        }
        if (!m_hideOverlay) {
            CollectShown(overlayTail, rect);
        }
        StartBands(rect);
        const LONG width = rect.right - rect.left;
        const LONG rows = bands == Bands::kTable   ? BandHeight(width)
                          : bands == Bands::kCache ? CacheBandHeight(width, rect.bottom - rect.top, m_shownPixels)
                                                   : rect.bottom - rect.top;
        for (LONG top = rect.top; top < rect.bottom;) {
            const LONG bottom = rect.bottom - top > rows ? top + rows : rect.bottom;
            const RECT band{rect.left, top, rect.right, bottom};
            PaintBackground(m_target, band);
            DrawBand(band);
            piece(band);
            top = bottom;
        }
        done(rect);
        node = node->next == m_region.Head() ? nullptr : node->next;
    }
    m_region.Reset();
}

int CScene::TileCover(const RECT& rect) const
{
    const auto first = static_cast<int>(rect.left >> m_tileWShift);
    const auto last = static_cast<int>((rect.right - 1) >> m_tileWShift);
    const auto words = static_cast<size_t>(m_tileWords);
    bool any = false, all = true;
    for (auto row = static_cast<size_t>(rect.top >> m_tileHShift); row <= static_cast<size_t>((rect.bottom - 1) >> m_tileHShift);
         ++row) {
        for (int word = first / 64; word <= last / 64; ++word) {
            const uint64_t want = ColumnBits(first, last, word);
            const uint64_t have = m_tiles[row * words + static_cast<size_t>(word)] & want;
            any = any || have != 0;
            all = all && have == want;
        }
    }
    return all ? 2 : any ? 1 : 0;
}

void CScene::MakeTileRects(size_t firstRow, size_t lastRow)
{
    // Each row's runs of marked tiles; a run with the same columns as one of the row above lengthens
    // that rectangle, so a thin line falling through many tile rows is painted as one.
    const LONG width = m_target->GetWidth();
    const LONG height = m_target->GetHeight();
    const int columns = m_tileWords * 64;
    const auto words = static_cast<size_t>(m_tileWords);
    const int gap = static_cast<int>(kTileGapPixels >> m_tileWShift);
    m_tileRects.clear();
    m_openRects.clear();
    for (size_t row = firstRow; row <= lastRow; ++row) {
        uint64_t* marks = &m_tiles[row * words];
        const LONG top = static_cast<LONG>(row) * m_tileH;
        const LONG bottom = std::min<LONG>(height, top + m_tileH);
        FillNarrowGaps(marks, words, gap);
        m_nextOpen.clear();
        size_t open = 0;
        for (int start = NextTile(marks, m_tileWords, 0, true); start < columns;) {
            const int end = NextTile(marks, m_tileWords, start, false);
            const LONG left = start * m_tileW, right = std::min<LONG>(width, end * m_tileW);
            while (open < m_openRects.size() && m_tileRects[m_openRects[open]].left < left) {
                ++open;
            }
            if (open < m_openRects.size() && m_tileRects[m_openRects[open]].left == left &&
                m_tileRects[m_openRects[open]].right == right) {
                m_tileRects[m_openRects[open]].bottom = bottom;
                m_nextOpen.push_back(m_openRects[open++]);
            } else {
                m_nextOpen.push_back(static_cast<uint32_t>(m_tileRects.size()));
                m_tileRects.push_back(RECT{left, top, right, bottom});
            }
            start = end < columns ? NextTile(marks, m_tileWords, end, true) : end;
        }
        m_openRects.swap(m_nextOpen);
    }
}

void CScene::WidenCrowdedStrip(const RECT& area)
{
    // Two thousand moving sprites repaint most of a full-HD frame in hundreds of pieces, whose short
    // rows copy well below the speed of whole ones: past this share the strip is one piece.
    constexpr int64_t kWholeStripPercent = 60;
    int64_t painted = 0;
    for (const RECT& rect : m_tileRects) {
        painted += int64_t{rect.right - rect.left} * (rect.bottom - rect.top);
    }
    if (painted * 100 >= kWholeStripPercent * (area.right - area.left) * (area.bottom - area.top)) {
        // Every tile of the strip marked, so that each drawable over it is drawn whole.
        MarkTiles(area);
        m_tileRects.assign(1, area);
    }
}

// Strip entries into m_stripOrder, strip by strip in the order they came; m_stripStarts[k] is
// then where strip k's entries end (a counting sort: the entries are many, the strips few).
void CScene::OrderStripEntries(size_t strips, size_t reach)
{
    m_stripReach = reach;
    m_stripStarts.assign(strips + 1, 0);
    for (const StripEntry& entry : m_stripEntries) {
        ++m_stripStarts[entry.strip + 1];
    }
    for (size_t strip = 1; strip <= strips; ++strip) {
        m_stripStarts[strip] += m_stripStarts[strip - 1];
    }
    m_stripOrder.reserve(m_stripEntries.capacity());
    m_stripOrder.resize(m_stripEntries.size());
    for (const StripEntry& entry : m_stripEntries) {
        m_stripOrder[m_stripStarts[entry.strip]++] = entry;
    }
}

void CScene::DrawOnTiles(CDrawable* drawable, const RECT& part, bool wholeStrip)
{
    const int cover = wholeStrip ? 2 : TileCover(part);
    if (cover == 2) {
        // All of it lies on repainted tiles (a moved particle always does): one call.
        DrawPlan plan;
        if (drawable->PlanRegion(m_target, part, plan)) {
            drawable->DrawPlannedRows(m_target, plan, part.top, part.bottom);
        } else {
            drawable->DrawRegion(m_target, part);
        }
    } else if (cover == 1) {
        // Only inside the repainted rectangles: the pixels between them were not repainted.
        for (const RECT& rect : m_tileRects) {
            RECT piece;
            if (IntersectRects(&piece, rect, part)) {
                drawable->DrawRegion(m_target, piece);
            }
        }
    }
}

template <class Piece, class Done>
void CScene::ComposeTiles(DrawNode* ownTail, DrawNode* overlayTail, Piece&& piece, Done&& done)
{
    const LONG width = m_target->GetWidth();
    const LONG height = m_target->GetHeight();
    // The marked tiles' bounds: drawables outside them are passed over at a glance.
    const auto words = static_cast<size_t>(m_tileWords);
    uint64_t columns[kMaxTileWords] = {};
    const size_t rows = m_tiles.size() / words;
    size_t firstRow = rows, lastRow = 0;
    for (size_t row = 0; row < rows; ++row) {
        uint64_t any = 0;
        for (size_t word = 0; word < words; ++word) {
            columns[word] |= m_tiles[row * words + word];
            any |= m_tiles[row * words + word];
        }
        if (any != 0) {
            firstRow = std::min(firstRow, row);
            lastRow = row;
        }
    }
    if (firstRow < rows) {
        const int firstColumn = NextTile(columns, m_tileWords, 0, true);
        int endColumn = firstColumn;
        for (int word = m_tileWords - 1; word >= 0; --word) {
            if (columns[word] != 0) {
                endColumn = word * 64 + 64 - std::countl_zero(columns[word]);
                break;
            }
        }
        const RECT bounds{firstColumn * m_tileW, static_cast<LONG>(firstRow) * m_tileH,
                          std::min<LONG>(width, endColumn * m_tileW),
                          std::min<LONG>(height, static_cast<LONG>(lastRow + 1) * m_tileH)};
        // Strips of tile rows small enough to stay in the cache while the background is painted
        // and the drawables are blended over it. Each drawable goes to the strips it reaches, in
        // drawing order.
        // A power of two of them: a drawable's strips are shifts, not divisions (thousands a step).
        const int stripShift = std::bit_width(
                                   std::max<size_t>(1, static_cast<size_t>(kTileStripPixels / std::max<LONG>(width, 1) / m_tileH))) -
                               1;
        const size_t stripRows = size_t{1} << stripShift;
        const size_t strips = ((lastRow - firstRow) >> stripShift) + 1;
        m_stripEntries.clear();
        // Sized for every drawable the last redraw walked, shown or not, over all the strips its
        // height can reach: particles that come into view then grow no list.
        if (m_stripEntries.capacity() < m_stripReach) {
            m_stripEntries.reserve(m_stripReach);
        }
        const int stripPixelShift = stripShift + m_tileHShift;
        size_t reach = 0;
        for (DrawNode* tail : {m_hideList ? nullptr : ownTail, m_hideOverlay ? nullptr : overlayTail}) {
            DrawNode* ahead = NodeAhead(tail, &DrawNode::prev);
            for (DrawNode* node = tail; node; node = node->prev) {
                if (ahead) {
                    AskDrawable(ahead->drawable);
                    ahead = ahead->prev;
                }
                CDrawable* drawable = node->drawable;
                const RECT* screen = drawable->GetScreenRectPtr();
                const int64_t tall = int64_t{screen->bottom} - screen->top;
                reach += std::min(strips, static_cast<size_t>(std::max<int64_t>(tall - 1, 0) >> stripPixelShift) + 2);
                RECT part;
                if (drawable->IsVisible() && drawable->GetAlpha() != 0 && IntersectRects(&part, *screen, bounds)) {
                    const size_t first = (static_cast<size_t>(part.top >> m_tileHShift) - firstRow) >> stripShift;
                    const size_t last = (static_cast<size_t>((part.bottom - 1) >> m_tileHShift) - firstRow) >> stripShift;
                    for (size_t strip = first; strip <= last; ++strip) {
                        m_stripEntries.push_back(StripEntry{static_cast<uint32_t>(strip), drawable, part});
                    }
                }
            }
        }
        OrderStripEntries(strips, reach);
        size_t next = 0;
        for (size_t strip = 0; strip < strips; ++strip) {
            const size_t top = firstRow + strip * stripRows;
            const size_t bottom = std::min(lastRow, top + stripRows - 1);
            const size_t end = m_stripStarts[strip];
            const RECT area{bounds.left, static_cast<LONG>(top) * m_tileH, bounds.right,
                            std::min<LONG>(height, static_cast<LONG>(bottom + 1) * m_tileH)};
            MakeTileRects(top, bottom);
            WidenCrowdedStrip(area);
            // A strip repainted whole covers every part cut to it: no tile need be looked at.
            const bool wholeStrip = m_tileRects.size() == 1 && SameRect(m_tileRects[0], area);
            // The background under every rectangle first, then each drawable once in drawing
            // order: each pixel still sees the background and then the drawables over it in order.
            for (size_t i = 0; i < m_tileRects.size(); ++i) {
                if (i + 1 < m_tileRects.size()) {
                    PrefetchBackground(m_tileRects[i + 1]);
                }
                PaintBackground(m_target, m_tileRects[i]);
            }
            for (; next < end; ++next) {
                if (next + kDrawableAhead < m_stripOrder.size()) {
                    AskDrawable(m_stripOrder[next + kDrawableAhead].drawable);
                }
                RECT part;
                if (!m_tileRects.empty() && IntersectRects(&part, m_stripOrder[next].part, area)) {
                    DrawOnTiles(m_stripOrder[next].drawable, part, wholeStrip);
                }
            }
            for (const RECT& rect : m_tileRects) {
                piece(rect);
                done(rect);
            }
        }
    }
    DropTiles();
}

int CScene::Redraw(CUpdateRegion* outRegion, const RECT* clipRect, LONG dx, LONG dy)
{
    if (m_suspend) {
        return 0;
    }
    if (!m_target) {
        return 1;
    }
    DrawNode* ownTail = nullptr;
    DrawNode* overlayTail = nullptr;
    if (!CollectAnyDirty(&ownTail, &overlayTail)) {
        return -1;
    }
    const RECT handOn = clipRect ? *clipRect : RECT{0, 0, m_target->GetWidth(), m_target->GetHeight()};
    const auto none = [](const RECT&) {};
    ComposeRegion(g_bBandedRedraw && DrawsLists() ? Bands::kCache : Bands::kWhole, outRegion != nullptr,
                  ownTail, overlayTail, none, [&](const RECT& rect) {
                      RECT out;
                      if (outRegion && IntersectRects(&out, MovedRect(rect, dx, dy), handOn)) {
                          outRegion->AddRect(out);
                      }
                  });
    return 0;
}

int CScene::RedrawToDC(HWND window, HDC dc, IDirectDrawSurface7* surface, LONG x, LONG y)
{
    // A target without a device context has nothing to copy from: it used to answer 0.
    if (!m_target || !m_target->GetDc()) {
        return 1;
    }
    DrawNode* ownTail = nullptr;
    DrawNode* overlayTail = nullptr;
    if (!CollectAnyDirty(&ownTail, &overlayTail)) {
        return -1;
    }
    HDC to = nullptr;
    if (window) {
        to = GetDC(window);
    } else if (surface) {
        if (FAILED(surface->GetDC(&to))) {
            to = nullptr;
        }
    } else {
        to = dc;
    }
    if (!to) {
        return 1;
    }
    HDC from = m_target->GetDc();
    // Here the bands always follow the width table, lists or not.
    ComposeRegion(
        g_bBandedRedraw != 0 ? Bands::kTable : Bands::kWhole, true, ownTail, overlayTail,
        [&](const RECT& band) {
            BitBlt(to, AddClamped(band.left, x), AddClamped(band.top, y), band.right - band.left,
                   band.bottom - band.top, from, band.left, band.top, SRCCOPY);
        },
        [](const RECT&) {});
    if (window) {
        ReleaseDC(window, to);
    } else if (surface && FAILED(surface->ReleaseDC(to))) {
        return 2;
    }
    return 0;
}

int CScene::RedrawToSurface(IDirectDrawSurface7* surface, uint32_t pixelFormat, LONG x, LONG y)
{
    if (!m_target) {
        return 1;
    }
    DrawNode* ownTail = nullptr;
    DrawNode* overlayTail = nullptr;
    if (!CollectAnyDirty(&ownTail, &overlayTail)) {
        return -1;
    }
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    if (!surface || FAILED(surface->Lock(nullptr, &desc, 0, nullptr))) {
        return 1;
    }
    if (m_target->GetBitsPerPixel() == 8 && !m_target->GetPalette() &&
        m_target->CDibSurface::SetPaletteEntries(nullptr, 256, 0) != 0) {
        surface->Unlock(nullptr);
        return 2;
    }
    ComposeRegion(
        g_bBandedRedraw && DrawsLists() ? Bands::kTable : Bands::kWhole, true, ownTail, overlayTail,
        [&](const RECT& band) {
            // Cut to the locked surface: the conversion used to write past its width and height.
            CopyImageToSurface(nullptr, pixelFormat, nullptr, m_target, AddClamped(band.left, x),
                               AddClamped(band.top, y), &band, &desc);
        },
        [](const RECT&) {});
    surface->Unlock(nullptr);
    return 0;
}

int CScene::RenderToImage(CImage* image, int filter, DWORD tag, bool withOverlay)
{
    if (!image || !image->GetBits()) {
        return 1;
    }
    if (!m_target || image->GetWidth() != m_target->GetWidth() || image->GetHeight() != m_target->GetHeight()) {
        return 2;
    }
    const bool drawOwn = !m_hideList && filter >= 0 && filter <= 2;
    const bool drawOverlay = withOverlay && !m_hideOverlay && m_overlay && filter >= 0 && filter <= 2;
    const auto passes = [&](const CDrawable* d) {
        return d->IsVisible() && d->GetAlpha() != 0 &&
               (filter == 0 || (filter == 1 && d->GetTag() == tag) || (filter == 2 && d->GetTag() != tag));
    };
    const RECT whole{0, 0, image->GetWidth(), image->GetHeight()};
    const bool anyList = (drawOwn && m_list.Head()) || (drawOverlay && m_overlay->Head());
    const LONG rows = g_bBandedRedraw && anyList ? BandHeight(whole.right) : whole.bottom;
    for (LONG top = 0; top < whole.bottom;) {
        const LONG bottom = whole.bottom - top > rows ? top + rows : whole.bottom;
        const RECT band{0, top, whole.right, bottom};
        PaintBackground(image, band);
        for (CDrawList* list : {drawOwn ? &m_list : nullptr, drawOverlay ? m_overlay : nullptr}) {
            for (DrawNode* node = list ? list->Tail() : nullptr; node; node = node->prev) {
                if (passes(node->drawable)) {
                    node->drawable->DrawRegion(image, band);
                }
            }
        }
        top = bottom;
    }
    return 0;
}
