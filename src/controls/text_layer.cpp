/*
 * Builds a vertical stack of selectable text lines in a draw list. Each line is one image holding
 * its looks side by side as frames (normal, highlighted, and optionally pressed and last), shown
 * through a sprite whose source origin picks the frame. Line backgrounds come from loaded or
 * borrowed images, optionally composed with masks, or else from plain cells of a set size with
 * optional header and footer strips. AddLine copies whatever background is in place when it runs,
 * so backgrounds are set before lines are added; each line is drawn once by DrawLine, stacked by
 * Layout around the y given to Create, and redrawn on colour or disabled changes. LineAt,
 * IsOnFrame and GetLinePointerPos map points to lines and back, and a mutex-guarded list of live
 * layers lets a font be cleared from every layer.
 */
#include "controls/text_layer.h"

#include "controls/control_container.h"
#include "drawing/draw_list.h"
#include "drawing/glyph_font.h"
#include "platform/bit_array.h"
#include "winapi/int_clamp.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// True only for an image that exists and has pixel storage; the setters treat imageless images as
// not given.
bool HasPixels(const CImage* image)
{
    return image && image->GetBits() != nullptr;
}

// Fills [left, right) x [top, bottom) of the image. Margins and offsets are a script's words, so
// the bounds are worked in 64 bits and held to the int range; the fill clips them to the image.
void FillBounds(CImage* image, int64_t left, int64_t top, int64_t right, int64_t bottom, DWORD value)
{
    // Example: a right edge worked out as 3,000,000,000 becomes INT32_MAX here instead of wrapping
    // to a negative int.
    const RECT rect{ClampToInt32(left), ClampToInt32(top), ClampToInt32(right), ClampToInt32(bottom)};
    image->FillRect32(value, &rect);
}

} // namespace

namespace {

// The layers alive now, for the ends of the fonts they borrow.
std::mutex g_layerLock;
// Each layer adds itself at construction and removes itself at destruction, both under
// g_layerLock, so ForgetFontEverywhere only walks live layers.
std::vector<CTextLayer*> g_layers;

} // namespace

CTextLayer::CTextLayer()
{
    std::lock_guard lock(g_layerLock);
    g_layers.push_back(this);
}

CTextLayer::~CTextLayer()
{
    {
        std::lock_guard lock(g_layerLock);
        std::erase(g_layers, this);
    }
    // ClearLines hides the header and footer sprites, so it runs while they still exist;
    // FreeLineImages then deletes them.
    ClearLines();
    FreeLineImages();
}

void CTextLayer::FreeGroup(Group& group)
{
    FrameSources& s = group.images;
    if (group.ownsSources) {
        // Owned sources are deleted unless one is the frame itself, which the ownsFrame branch
        // deletes, so no image is freed twice.
        for (CImage* source : {s.decoration, s.maskA, s.maskB})
            if (source != s.frame)
                delete source;
    }
    if (group.ownsFrame)
        delete s.frame;
    // Resetting the group clears its pointers and both ownership flags, leaving it empty for the
    // next load.
    group = Group{};
}

void CTextLayer::FreeLineImages()
{
    delete m_headerSprite;
    m_headerSprite = nullptr;
    delete m_footerSprite;
    m_footerSprite = nullptr;
    FreeGroup(m_line);
    FreeGroup(m_header);
    FreeGroup(m_footer);
    delete m_readMark;
    m_readMark = nullptr;
    m_hasHighlighted = m_hasPressed = m_hasLast = 0;
    m_lastOffset = 0;
}

void CTextLayer::ClearLines()
{
    ClearItems();
    // Sprites are deleted before the images they were given through SetImage.
    for (CSprite* sprite : m_lineSprites)
        delete sprite;
    m_lineSprites.clear();
    for (CImage* image : m_lineImages)
        delete image;
    m_lineImages.clear();
    // With a frame width of 0, IsOnFrame finds no frame until the next AddLine sets it.
    m_frameWidth = 0;
    if (m_headerSprite)
        m_headerSprite->SetVisible(false);
    if (m_footerSprite)
        m_footerSprite->SetVisible(false);
}

void CTextLayer::SetDrawList(CDrawList* list)
{
    // The lines were inserted into the old list, so they are dropped before the list changes;
    // MoveToDrawList is the call that keeps them.
    ClearLines();
    m_list = list;
}

int CTextLayer::MoveToDrawList(CDrawList* list)
{
    if (!list || !m_list)
        return 1;
    // Lines and edges inserted by this layer carry m_id as their group, so one group move carries
    // them all.
    m_list->MoveGroupTo(*list, static_cast<DWORD>(m_id));
    m_list = list;
    return 0;
}

int CTextLayer::Create(CDrawList* list, int priority, int x, int y, int cellWidth, int cellHeight, int spacing,
                       CGlyphFont* font, int id)
{
    // Create always starts from no lines, even when it then fails on a null font.
    ClearLines();
    if (!font)
        return 1;
    const bool widthChanged = cellWidth != m_cellW;
    m_list = list;
    m_priority = priority;
    m_x = x;
    m_y = y;
    m_spacing = spacing;
    m_font = font;
    m_id = id;
    // Plain header and footer strips are cell-width images, so a new width rebuilds them through
    // SetCellSize with the heights already held; loaded backgrounds keep their own sizes, and
    // SetCellSize's code is not returned.
    if (widthChanged && !m_line.Has() && (m_headerH || m_footerH))
        SetCellSize(cellWidth, cellHeight, m_headerH, m_footerH);
    m_cellW = cellWidth;
    m_cellH = cellHeight;
    return 0;
}

int CTextLayer::MakeEdge(Group& group, CSprite*& sprite, int height, int failure)
{
    // A zero height means no strip: no image, no sprite, and success.
    if (height == 0)
        return 0;
    auto* image = new CImage;
    if (image->Create(m_cellW, height, 32, 0) != 0) {
        delete image;
        return failure;
    }
    image->SetAlphaFlag(true);
    group.images.frame = image;
    group.ownsFrame = true;
    sprite = new CSprite;
    sprite->SetImage(image, nullptr, 0, 0);
    // Edge sprites start hidden and outside any list; AddLine inserts and shows them once a line
    // exists.
    sprite->SetBlendMode(2);
    sprite->SetVisible(false);
    return 0;
}

int CTextLayer::SetCellSize(int width, int height, int headerHeight, int footerHeight)
{
    if (width <= 0 || height <= 0)
        return 1;
    // Any loaded or set line backgrounds are discarded, so later AddLine calls make plain filled
    // cells.
    FreeLineImages();
    m_cellW = width;
    m_cellH = height;
    m_headerH = headerHeight;
    m_footerH = footerHeight;
    // Header failure reports 2 and footer failure 3; a header made before a footer failure stays.
    if (const int code = MakeEdge(m_header, m_headerSprite, headerHeight, 2))
        return code;
    if (const int code = MakeEdge(m_footer, m_footerSprite, footerHeight, 3))
        return code;
    // Fills the new edge strips and refills existing line images with the current background.
    RedrawLines(true, true);
    return 0;
}

int CTextLayer::LoadGroup(Group& group, const char* decoration, const char* maskA, const char* maskB, int base)
{
    // base is the code of the group's first failure (the panel's 2).
    group.ownsFrame = group.ownsSources = true;
    FrameSources& s = group.images;
    // The frame is a blank 32-bit image sized like the given source; if creating it fails it stays
    // in s.frame and is freed with the group.
    auto makeFrame = [&s](const CImage* like) {
        s.frame = new CImage;
        if (s.frame->Create(like->GetWidth(), like->GetHeight(), 32, 0) != 0)
            return false;
        s.frame->SetAlphaFlag(true);
        return true;
    };
    // Codes from base: maskA load +0, its frame +1, maskB load +2, its frame +3, decoration load
    // +4, its frame +5, decoration alone +6; with base 2 the line group spans 2 to 8, the header 9
    // to 15, the footer 16 to 22.
    if (maskA) {
        s.maskA = new CImage;
        if (s.maskA->LoadWithPalette(maskA, nullptr, 0, 0) != 0)
            return base;
        if (!makeFrame(s.maskA))
            return base + 1;
    }
    if (maskB) {
        s.maskB = new CImage;
        if (s.maskB->LoadWithPalette(maskB, nullptr, 0, 0) != 0)
            return base + 2;
        // The frame takes the size of the first mask present; maskB only sizes it when there is no
        // maskA.
        if (!s.frame && !makeFrame(s.maskB))
            return base + 3;
    }
    // With a mask the decoration becomes a separate source marked for compositing; alone it is
    // loaded straight in as the frame.
    if (decoration) {
        if (s.maskA || s.maskB) {
            s.decoration = new CImage;
            if (s.decoration->Load(decoration, nullptr, 0, 0) != 0)
                return base + 4;
            if (!HasPixels(s.frame) && !makeFrame(s.decoration))
                return base + 5;
            s.composite = true;
        } else {
            s.frame = new CImage;
            if (s.frame->Load(decoration, nullptr, 0, 0) != 0)
                return base + 6;
        }
    }
    return 0;
}

int CTextLayer::SetGroup(Group& group, CImage* decoration, CImage* maskA, CImage* maskB, int base)
{
    FrameSources& s = group.images;
    // Images without pixels count as not given, so an all-empty header or footer leaves its group
    // empty.
    if (!HasPixels(maskA))
        maskA = nullptr;
    if (!HasPixels(maskB))
        maskB = nullptr;
    if (!HasPixels(decoration))
        decoration = nullptr;
    // Without masks the decoration itself is the frame and nothing is owned, so FreeGroup deletes
    // none of it.
    if (!maskA && !maskB) {
        s.frame = decoration; // borrowed
        return 0;
    }
    // The composed picture is ours; the sources stay borrowed.
    CImage* like = maskA ? maskA : maskB;
    auto* frame = new CImage;
    // Only this allocation can fail in SetGroup, reported as base + 1.
    if (frame->Create(like->GetWidth(), like->GetHeight(), 32, 0) != 0) {
        delete frame;
        return base + 1;
    }
    frame->SetAlphaFlag(true);
    s.frame = frame;
    s.maskA = maskA;
    s.maskB = maskB;
    s.decoration = decoration;
    s.composite = decoration != nullptr;
    group.ownsFrame = true;
    return 0;
}

int CTextLayer::FinishImages(int frames, bool pressed, bool last)
{
    if (m_header.Has()) {
        // Edge heights come from the frame's height, replacing the zero the caller set.
        m_headerH = m_header.images.frame->GetHeight();
        m_headerSprite = new CSprite;
        // Edge images hold as many frames as the line image; the sprite shows the first. Example:
        // a 600-wide header with 3 frames shows x 0 to 200.
        const RECT src{0, 0, m_header.images.frame->GetWidth() / frames, m_headerH};
        m_headerSprite->SetImage(m_header.images.frame, &src, 0, 0);
        m_headerSprite->SetBlendMode(2);
        m_headerSprite->SetVisible(false);
    }
    if (m_footer.Has()) {
        m_footerH = m_footer.images.frame->GetHeight();
        m_footerSprite = new CSprite;
        const RECT src{0, 0, m_footer.images.frame->GetWidth() / frames, m_footerH};
        m_footerSprite->SetImage(m_footer.images.frame, &src, 0, 0);
        m_footerSprite->SetBlendMode(2);
        m_footerSprite->SetVisible(false);
    }
    // Every change flag is set so each group is composed in full from the current mask choice,
    // colour and alpha.
    ComposeLineImages(true, true, true);
    m_hasHighlighted = frames > 1 ? 1 : 0;
    m_hasPressed = pressed ? 1 : 0;
    m_hasLast = last ? 1 : 0;
    // The x where the last frame starts in the line image, compared by LineAt against a sprite's
    // source origin. Example: width 400 and 4 frames give 100 * 3 = 300.
    m_lastOffset = last && m_line.Has() ? m_line.images.frame->GetWidth() / frames * (frames - 1) : 0;
    return 0;
}

namespace {

// The refused frame-count combinations.
bool FramesRefused(int frames, bool pressed, bool last)
{
    // Accepted: 1 to 4 frames; pressed or last need at least 3; with exactly 3 only one of them.
    // Example: 3 frames with pressed and last is refused, 4 frames with both is accepted.
    return frames < 1 || frames > 4 || (frames < 3 && (pressed || last)) || (frames == 3 && pressed && last);
}

} // namespace

int CTextLayer::LoadLineImages(int frames, bool pressed, bool last, const char* line, const char* lineMaskA,
                               const char* lineMaskB, const char* header, const char* headerMaskA,
                               const char* headerMaskB, const char* footer, const char* footerMaskA,
                               const char* footerMaskB)
{
    // Code 1 for a refused frame combination or no line source; nothing is freed in that case.
    if (FramesRefused(frames, pressed, last) || (!line && !lineMaskA && !lineMaskB))
        return 1;
    FreeLineImages();
    // Heights are zeroed so edges left unloaded add nothing; FinishImages sets them for the loaded
    // ones.
    m_headerH = m_footerH = 0;
    int code = LoadGroup(m_line, line, lineMaskA, lineMaskB, 2);
    if (!code && (header || headerMaskA || headerMaskB))
        code = LoadGroup(m_header, header, headerMaskA, headerMaskB, 9);
    if (!code && (footer || footerMaskA || footerMaskB))
        code = LoadGroup(m_footer, footer, footerMaskA, footerMaskB, 16);
    // On any failure every group, including those already loaded, is freed before the code is
    // returned.
    if (code) {
        FreeLineImages();
        return code;
    }
    return FinishImages(frames, pressed, last);
}

int CTextLayer::SetLineImages(int frames, bool pressed, bool last, CImage* line, CImage* lineMaskA,
                              CImage* lineMaskB, CImage* header, CImage* headerMaskA, CImage* headerMaskB,
                              CImage* footer, CImage* footerMaskA, CImage* footerMaskB)
{
    if (FramesRefused(frames, pressed, last) || (!HasPixels(line) && !HasPixels(lineMaskA) && !HasPixels(lineMaskB)))
        return 1;
    FreeLineImages();
    m_headerH = m_footerH = 0;
    int code = SetGroup(m_line, line, lineMaskA, lineMaskB, 2);
    // Header and footer always go through SetGroup; null or imageless arguments just leave the
    // group empty.
    if (!code)
        code = SetGroup(m_header, header, headerMaskA, headerMaskB, 9);
    if (!code)
        code = SetGroup(m_footer, footer, footerMaskA, footerMaskB, 16);
    if (code) {
        FreeLineImages();
        return code;
    }
    return FinishImages(frames, pressed, last);
}

int CTextLayer::LoadReadMark(const char* file)
{
    // The previous mark is discarded even when the new one fails to load, leaving no mark and code
    // 1.
    delete m_readMark;
    m_readMark = new CImage;
    if (!file || m_readMark->Load(file, nullptr, 0, 0) != 0) {
        delete m_readMark;
        m_readMark = nullptr;
        return 1;
    }
    return 0;
}

int CTextLayer::SetBackgroundColor(uint8_t maskChoice, uint32_t color, uint8_t alpha)
{
    // Only the low 24 bits of the colour are kept, so colours differing only in the top byte count
    // as the same.
    color &= 0xFFFFFF;
    const bool maskChanged = maskChoice != m_maskChoice, colorChanged = color != m_bgColor,
               alphaChanged = alpha != m_bgAlpha;
    // -1 tells the caller nothing changed and nothing was redrawn.
    if (!maskChanged && !colorChanged && !alphaChanged)
        return -1;
    m_maskChoice = maskChoice;
    m_bgColor = color;
    m_bgAlpha = alpha;
    // With a line background the groups are recomposed; otherwise the plain strips and line images
    // are refilled.
    if (m_line.Has())
        ComposeLineImages(maskChanged, colorChanged, alphaChanged);
    else
        RedrawLines(colorChanged, alphaChanged);
    return 0;
}

void CTextLayer::ComposeLineImages(bool maskChanged, bool colorChanged, bool alphaChanged)
{
    // The line, header and footer groups all get the same settings; empty groups are passed too.
    for (Group* group : {&m_line, &m_header, &m_footer})
        ComposeFrameImage(group->images, m_maskChoice, m_bgColor, m_bgAlpha, maskChanged, colorChanged, alphaChanged);
}

void CTextLayer::RedrawLines(bool colorChanged, bool alphaChanged)
{
    // Only colour and alpha affect plain fills, so a mask change alone redraws nothing here.
    if (!colorChanged && !alphaChanged)
        return;
    for (auto [group, sprite] : {std::pair{&m_header, m_headerSprite}, std::pair{&m_footer, m_footerSprite}}) {
        // Only a strip made by MakeEdge passes: an owned frame with no owned or masked sources.
        // Loaded and borrowed images keep their pixels.
        if (!group->ownsFrame || group->ownsSources || !group->Has() || group->images.maskA || group->images.maskB)
            continue;
        group->images.frame->FillRect32(Fill(), nullptr);
        if (sprite) {
            RECT all{0, 0, sprite->GetWidth(), sprite->GetHeight()};
            sprite->InvalidateLocalRect(&all);
        }
    }
    for (size_t i = 0; i < m_lineImages.size(); ++i) {
        CImage* image = m_lineImages[i];
        image->FillRect32(Fill(), nullptr);
        // Plain lines are redrawn as two frames, each half the image width, as AddLine made them.
        DrawLine(static_cast<int>(i), image, 2, image->GetWidth() / 2, image->GetHeight());
        RECT all{0, 0, m_lineSprites[i]->GetWidth(), m_lineSprites[i]->GetHeight()};
        m_lineSprites[i]->InvalidateLocalRect(&all);
    }
}

void CTextLayer::DrawLine(int index, CImage* image, int frames, int frameWidth, int height)
{
    // A line without an item draws empty text, enabled, with value -1, so its read flag is keyed
    // by its index.
    const CTextLayerItem* item = GetItem(index);
    const char* text = item ? item->text.c_str() : "";
    const bool disabled = item && item->disabled;
    const int value = item ? item->value : -1;
    uint32_t fill = 0;
    bool filling = true;
    // Fill styles: 1 the fill colour's RGB under the background alpha, 2 the fill colour with its
    // own top byte, 3 the background colour's RGB inverted under the background alpha; any other
    // style leaves frames unfilled.
    switch (m_fillStyle) {
    case 1: fill = (static_cast<uint32_t>(m_bgAlpha) << 24) | (m_fillColor & 0xFFFFFF); break;
    case 2: fill = m_fillColor; break;
    case 3: fill = (static_cast<uint32_t>(m_bgAlpha) << 24) | (~m_bgColor & 0xFFFFFF); break;
    default: filling = false; break;
    }
    const int lastFrame = m_hasLast && frames > 2 ? frames - 1 : -1;
    // Frame 0 and the last frame are never filled; the others get the fill inset by the margins.
    // Example: frame width 200 with left and right margins 10 fills frame 1 from x 210 to 390.
    if (filling)
        for (int f = 1; f < frames; ++f)
            if (f != lastFrame)
                FillBounds(image, int64_t{f} * frameWidth + m_marginL, m_marginT,
                           (int64_t{f} + 1) * frameWidth - m_marginR, int64_t{height} - m_marginB, fill);
    bool read = false;
    if (m_readMarks && m_readFlags) {
        // The read flag is keyed by the item's value when it is 0 or above, else by the line
        // index; the mark is copied at the image's top-left, inside frame 0.
        const int key = value >= 0 ? value : index;
        read = m_readFlags->GetBit(ReadBit(key));
        if (read && m_readMark)
            image->Copy(m_readMark, 0, 0, nullptr, false);
    }
    // Without a font only background, fill and read mark are drawn.
    if (!m_font)
        return;
    // The shared font's gradient or colour is saved here and restored at the end, so drawing a
    // line leaves the font as it was.
    const bool gradient = m_font->m_gradientOn != 0;
    const uint32_t oldTop = m_font->m_gradientTop, oldBottom = m_font->m_gradientBottom;
    const uint8_t oldColor[3] = {m_font->m_textColor[0], m_font->m_textColor[1], m_font->m_textColor[2]};
    // Colour slots: 0 normal, 1 read, 2 highlighted, 3 disabled.
    auto use = [&](int slot) {
        if (gradient) {
            m_font->SetGradient(1, m_gradients[slot * 2], m_gradients[slot * 2 + 1], 1);
        } else {
            const uint32_t c = slot == 0 ? m_normal : slot == 1 ? m_read : slot == 2 ? m_highlighted : m_disabledColor;
            m_font->SetTextColor(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
        }
    };
    // Disabled wins over read: a disabled read line uses slot 3.
    const int firstSlot = disabled ? 3 : read ? 1 : 0;
    // The text's place in frame f, held to the int range.
    const int64_t tx = int64_t{m_marginL} + m_textX, ty = int64_t{m_marginT} + m_textY;
    auto at = [&](int f, int64_t dx, int64_t dy, int slot) {
        use(slot);
        m_font->DrawString(image, ClampToInt32(int64_t{f} * frameWidth + tx + dx), ClampToInt32(ty + dy),
                           text, nullptr, nullptr);
    };
    at(0, 0, 0, firstSlot);
    if (frames > 1)
        at(1, 0, 0, disabled ? 3 : 2);
    // The pressed frame is drawn shifted by the press offset; a disabled line uses the disabled
    // colour in every frame it draws.
    if (m_hasPressed && frames > 2)
        at(2, m_pressX, m_pressY, disabled ? 3 : 2);
    // A disabled line leaves its last frame without text; lastFrame is at least 2 whenever it is
    // set.
    if (lastFrame > 0 && !disabled)
        at(lastFrame, 0, 0, firstSlot);
    // Only the setting in use is restored: the gradient pair, or the three colour bytes.
    if (gradient)
        m_font->SetGradient(1, oldTop, oldBottom, 1);
    else
        m_font->SetTextColor(oldColor[0], oldColor[1], oldColor[2]);
}

int CTextLayer::LineHeight() const
{
    // With no lines the cell height stands in, so Pitch and Layout work before the first AddLine.
    return m_lineImages.empty() ? m_cellH : m_lineImages.front()->GetHeight();
}

int CTextLayer::Pitch() const
{
    // One rule for drawing and hitting: the spacing only without header and footer.
    return ClampToInt32(int64_t{LineHeight()} + (m_headerSprite || m_footerSprite ? 0 : m_spacing));
}

void CTextLayer::Layout()
{
    const int64_t lineH = LineHeight();
    const int64_t total = lineH + (static_cast<int64_t>(m_lineCount) - 1) * Pitch() + m_headerH + m_footerH;
    m_totalHeight = ClampToInt32(total);
    m_originX = m_x;
    m_originY = ClampToInt32(m_y - total / 2);
    SetPosition(m_originX, m_originY);
}

int CTextLayer::AddLine(const char* text, const char* hint, bool disabled, int value, const char* name, int number,
                        const char* command, int32_t* chosen, int32_t* entered, int32_t* left)
{
    // Codes: 1 no list, font or text; 2 the doubled background image failed; 4 a plain cell of bad
    // size or a failed image; 5 the item was refused.
    if (!m_list || !m_font || !text)
        return 1;
    const int frames = 1 + m_hasHighlighted + m_hasPressed + m_hasLast;
    auto* image = new CImage;
    int drawFrames = 2, frameWidth = m_cellW, height = m_cellH;
    bool plain = !m_line.Has();
    if (!plain) {
        CImage* bg = m_line.images.frame;
        const int w = bg->GetWidth(), h = bg->GetHeight();
        // A one-frame background is copied twice, side by side, so every line still has frame 0
        // and frame 1.
        if (frames < 2) {
            if (image->Create(2 * w, h, 32, 0) != 0) {
                delete image;
                return 2;
            }
            image->Copy(bg, 0, 0, nullptr, false);
            image->Copy(bg, w, 0, nullptr, false);
            frameWidth = w;
        } else if (image->CopyFrom(bg, 0) == 0) {
            frameWidth = w / frames;
            drawFrames = frames;
        } else {
            plain = true;
        }
        height = h;
    }
    if (plain) {
        frameWidth = m_cellW;
        height = m_cellH;
        drawFrames = 2;
        // The INT32_MAX / 2 check keeps 2 * frameWidth from overflowing.
        if (frameWidth <= 0 || height <= 0 || frameWidth > INT32_MAX / 2 ||
            image->Create(2 * frameWidth, height, 32, 0) != 0) {
            delete image;
            return 4;
        }
        image->FillRect32(Fill(), nullptr);
    }
    image->SetAlphaFlag(true);
    // The new line's index is the line count before its item is added.
    const int index = m_lineCount;
    if (AddItem(text, disabled, value, name, number, command, hint, chosen, entered, left) != 0) {
        delete image;
        return 5;
    }
    // DrawLine reads the text, disabled flag and value from the item, so it runs only after
    // AddItem succeeded.
    DrawLine(index, image, drawFrames, frameWidth, height);
    auto* sprite = new CSprite;
    // The sprite shows one frame at a time; SetLineState moves its source origin across the image.
    const RECT src{0, 0, frameWidth, height};
    sprite->SetImage(image, &src, 0, 0);
    sprite->SetBlendMode(2);
    m_lineImages.push_back(image);
    m_lineSprites.push_back(sprite);
    m_list->Insert(sprite, static_cast<uint32_t>(m_priority), static_cast<DWORD>(m_id));
    m_frameWidth = frameWidth;
    // Header and footer join the list with the first line and are shown again by every later
    // AddLine.
    for (CSprite* edge : {m_headerSprite, m_footerSprite})
        if (edge && !edge->GetOwnerList()) {
            m_list->Insert(edge, static_cast<uint32_t>(m_priority), static_cast<DWORD>(m_id));
            edge->SetVisible(true);
        } else if (edge) {
            edge->SetVisible(true);
        }
    // Each add re-centres the whole stack, so earlier lines move up as lines are added.
    Layout();
    return 0;
}

int CTextLayer::SetPosition(int x, int y)
{
    // Code 1 with no lines; nothing moves.
    if (m_lineCount == 0 || m_lineSprites.empty())
        return 1;
    m_originX = x;
    m_originY = y;
    int64_t top = y;
    if (m_headerSprite) {
        m_headerSprite->SetPosition(x, ClampToInt32(top));
        top += m_headerH;
    }
    // Lines are stacked below the header at pitch intervals.
    for (CSprite* sprite : m_lineSprites) {
        sprite->SetPosition(x, ClampToInt32(top));
        top += Pitch();
    }
    if (m_footerSprite)
        m_footerSprite->SetPosition(x, ClampToInt32(top - Pitch() + LineHeight()));
    return 0;
}

void CTextLayer::SetVisible(bool visible)
{
    // Showing releases a capture the container still holds for this layer; either way every
    // sprite, edges included, follows.
    if (!visible)
        DropFocusAndCapture();
    else if (CControlContainer* form = GetContainer(); form && form->IsCapture(this))
        form->ReleaseCapture();
    if (m_headerSprite)
        m_headerSprite->SetVisible(visible);
    for (CSprite* sprite : m_lineSprites)
        sprite->SetVisible(visible);
    if (m_footerSprite)
        m_footerSprite->SetVisible(visible);
}

bool CTextLayer::IsVisible() const
{
    // Visibility is read from the first line; a layer with no lines reports hidden.
    return !m_lineSprites.empty() && m_lineSprites.front()->IsVisible();
}

int CTextLayer::SetPriority(int priority, int group, bool keep)
{
    if (!m_list)
        return 1;
    auto apply = [&](CSprite* sprite) {
        if (!sprite)
            return;
        // Sprites not yet in a list, such as header and footer before the first line, are inserted
        // at the new priority; the rest are moved.
        if (!sprite->GetOwnerList())
            m_list->Insert(sprite, static_cast<uint32_t>(priority), static_cast<DWORD>(m_id));
        else
            m_list->SetPriority(sprite, static_cast<uint32_t>(priority), keep);
    };
    (void)group;
    apply(m_headerSprite);
    for (CSprite* sprite : m_lineSprites)
        apply(sprite);
    apply(m_footerSprite);
    m_priority = priority;
    return 0;
}

int CTextLayer::SetAlpha(int alpha)
{
    // The alpha is cut to a byte, so 300 becomes 44.
    const BYTE a = static_cast<BYTE>(alpha);
    if (m_headerSprite)
        m_headerSprite->SetAlpha(a);
    for (CSprite* sprite : m_lineSprites)
        sprite->SetAlpha(a);
    if (m_footerSprite)
        m_footerSprite->SetAlpha(a);
    return 0;
}

int CTextLayer::GetAlpha() const
{
    return m_lineSprites.empty() ? 0 : m_lineSprites.front()->GetAlpha();
}

int CTextLayer::SetLineState(int line, int state)
{
    if (line < 0 || line >= static_cast<int>(m_lineSprites.size()))
        return 1;
    CSprite* sprite = m_lineSprites[line];
    // Without a pressed frame, states above 1 move down one: state 2 shows frame 1, state 3 frame
    // 2. With no edges and a press offset set, state 2 instead shifts the sprite itself by the
    // offset and any other state puts it back at its layout place.
    if (!m_hasPressed) {
        if (!m_headerSprite && !m_footerSprite && (m_pressX || m_pressY)) {
            const int dx = state == 2 ? m_pressX : 0, dy = state == 2 ? m_pressY : 0;
            sprite->SetPosition(AddClamped(m_originX, dx),
                                AddClamped(m_originY, static_cast<int64_t>(line) * Pitch() + dy));
        }
        if (state > 1)
            --state;
    }
    // The sprite is one frame wide, so state n shows the frame starting n frame widths in.
    sprite->SetSourceOrigin(sprite->GetWidth() * state, 0);
    return 0;
}

bool CTextLayer::GetLinePointerPos(int line, int* x, int* y)
{
    if (line < 0 || line >= static_cast<int>(m_lineSprites.size()))
        return false;
    const CSprite* sprite = m_lineSprites[line];
    // Far places and margins are a script's: the point stops at the edge of the range.
    *y = AddClamped(sprite->GetY(), sprite->GetHeight() / 2);
    // With background alpha 0 and mask choice 0 the point sits 8 left of the text margin;
    // otherwise it sits a quarter into the right margin. Example: frame width 200 and right margin
    // 20 give the sprite's x + 186.
    if (m_bgAlpha == 0 && m_maskChoice == 0)
        *x = AddClamped(sprite->GetX(), int64_t{m_marginL} - 8);
    else
        *x = AddClamped(sprite->GetX(), int64_t{m_frameWidth} - m_marginR + m_marginR / 4 + 1);
    return true;
}

bool CTextLayer::IsOnFrame(int x, int y)
{
    // x and y are relative to the layer's top-left; only a layer with a line background and at
    // least one line has a frame.
    if (!m_line.Has() || m_lineCount == 0 || x < 0 || y < 0 || x >= m_frameWidth || y >= m_totalHeight)
        return false;
    // The text area inside the margins, between header and footer, never counts as frame.
    if (x >= m_marginL && x < int64_t{m_frameWidth} - m_marginR && y >= int64_t{m_marginT} + m_headerH &&
        y < int64_t{m_totalHeight} - m_marginB - m_footerH)
        return false;
    const CSprite* sprite = nullptr;
    int sy = y;
    if (m_headerSprite && y < m_headerH) {
        sprite = m_headerSprite;
    } else if (m_footerSprite && y >= int64_t{m_totalHeight} - m_footerH) {
        sprite = m_footerSprite;
        sy = ClampToInt32(y - (int64_t{m_totalHeight} - m_footerH));
    } else {
        const int inLines = y - m_headerH;
        // Points lower than the last line's pitch step clamp to the last line.
        const int line = std::min<int>(inLines / std::max(1, Pitch()), m_lineCount - 1);
        sprite = m_lineSprites[line];
        sy = ClampToInt32(int64_t{inLines} - int64_t{line} * Pitch());
    }
    const CImage* image = sprite ? sprite->GetImage() : nullptr;
    if (!image)
        return false;
    // The pixel is read in the frame the sprite currently shows, and counts when its alpha reaches
    // m_dragThreshold.
    const LONG pixel = image->GetPixel(sprite->GetSourceOriginX() + x, sprite->GetSourceOriginY() + sy);
    return pixel != -1 && ((static_cast<uint32_t>(pixel) >> 24) & 0xFF) >= m_dragThreshold;
}

int CTextLayer::LineAt(int x, int y)
{
    // -1 while suppressed, with no lines, or left of the left margin or right of the right margin.
    if (m_suppressed || m_lineCount == 0 || m_lineSprites.empty() || x < m_marginL ||
        x > int64_t{m_frameWidth} - m_marginR)
        return -1;
    if (m_headerSprite) {
        if (y < m_headerH)
            return -1;
        y -= m_headerH;
    }
    if (y < 0)
        return -1;
    const int pitch = std::max(1, Pitch());
    const int line = y / pitch, within = y % pitch;
    if (line >= static_cast<int>(m_lineSprites.size()))
        return -1;
    if (within < m_marginT || within >= int64_t{LineHeight()} - m_marginB)
        return -1;
    // Lines refused by IsLineEnabled and lines showing the last frame cannot be hit; with an
    // offset of 0 the last frame cannot be told from frame 0, so it is not tested then.
    if (!IsLineEnabled(line))
        return -1;
    if (m_hasLast && m_lastOffset && m_lineSprites[line]->GetSourceOriginX() == m_lastOffset)
        return -1;
    return line;
}

void CTextLayer::ForgetFontEverywhere(const void* font)
{
    // m_font is converted to its CFont base before comparing, so the address given matches even
    // when that base does not start the object.
    std::lock_guard lock(g_layerLock);
    for (CTextLayer* layer : g_layers)
        if (layer->m_font != nullptr && static_cast<const void*>(static_cast<const CFont*>(layer->m_font)) == font)
            layer->m_font = nullptr;
}

int CTextLayer::SetLineDisabled(int line, bool disabled)
{
    if (line < 0 || line >= m_lineCount || static_cast<size_t>(line) >= m_items.size())
        return 1;
    CTextLayerItem*& item = m_items[static_cast<size_t>(line)];
    // A line with no item gets a new one so it can carry the flag.
    if (item == nullptr)
        item = new CTextLayerItem;
    item->disabled = disabled ? 1 : 0;
    // Before the line has an image only the flag is stored; AddLine later draws with it.
    if (static_cast<size_t>(line) >= m_lineImages.size())
        return 0;
    // The line's looks start again from its background, as when it was added.
    CImage* image = m_lineImages[static_cast<size_t>(line)];
    const int frames = 1 + m_hasHighlighted + m_hasPressed + m_hasLast;
    int drawFrames = 2;
    if (m_line.Has()) {
        CImage* bg = m_line.images.frame;
        const int w = bg->GetWidth();
        // The image is rebuilt as AddLine made it: a one-frame background twice, a same-sized
        // multi-frame background whole, and otherwise, as in the plain fallback, a fill.
        if (frames < 2) {
            image->Copy(bg, 0, 0, nullptr, false);
            image->Copy(bg, w, 0, nullptr, false);
        } else if (image->GetWidth() == w && image->GetHeight() == bg->GetHeight()) {
            image->Copy(bg, 0, 0, nullptr, false);
            drawFrames = frames;
        } else {
            image->FillRect32(Fill(), nullptr);
        }
    } else {
        image->FillRect32(Fill(), nullptr);
    }
    // Each frame is the image width divided by the frames drawn.
    DrawLine(line, image, drawFrames, image->GetWidth() / drawFrames, image->GetHeight());
    CSprite* sprite = m_lineSprites[static_cast<size_t>(line)];
    RECT all{0, 0, sprite->GetWidth(), sprite->GetHeight()};
    sprite->InvalidateLocalRect(&all);
    return 0;
}

CImage* CTextLayer::GetLineImage(int index) const
{
    // Negative indexes ask for the header and indexes past the last line for the footer; either is
    // null when absent.
    if (index < 0)
        return m_headerSprite ? m_headerSprite->GetImage() : nullptr;
    if (index >= static_cast<int>(m_lineImages.size()))
        return m_footerSprite ? m_footerSprite->GetImage() : nullptr;
    return m_lineImages[index];
}

CSprite* CTextLayer::GetLineSprite(int index) const
{
    if (index < 0)
        return m_headerSprite;
    if (index >= static_cast<int>(m_lineSprites.size()))
        return m_footerSprite;
    return m_lineSprites[index];
}
