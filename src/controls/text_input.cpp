/*
 * Runs an editable Shift-JIS text field that is single-line or multi-line and laid out
 * horizontally or vertically. The field is drawn into its own 32-bit image, which a sprite shows
 * in a draw list, with a separate caret shape blinked by a timer task and an optional sprite for
 * IME composition text. Create sizes the image and allocates the text bytes and per-character cell
 * records once, and the text is kept in m_text as a NUL-terminated byte string. Key, text and
 * pointer handlers edit those bytes, pass the edit position to TextChanged, then call ShowEdit,
 * which scrolls or relocates the caret and redraws. Lay records each drawn character's position
 * and ink in m_cells under a LayoutKey, so a later redraw can repaint only from the first changed
 * character when the pixels would equal a whole redraw. Commit copies the text back into the
 * caller's buffer given at creation.
 */
#include "controls/text_input.h"

#include "controls/control_container.h"
#include "controls/ime_indicator.h"
#include "drawing/draw_list.h"
#include "drawing/glyph_font.h"
#include "platform/action_map.h"
#include "platform/ime_context.h"
#include "platform/input_source.h"
#include "platform/timer_manager.h"
#include "platform/timer_resolution.h"
#include "winapi/text.h"
#include "winapi/user.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Period of the caret blink, used both as the task's first delay and as its repeat interval.
constexpr uint32_t kBlinkMs = 500;
// The longest text a field keeps. Its bytes and the layout kept per byte are allocated at creation,
// so a script's far length is refused rather than taken as gigabytes.
constexpr int kLongestText = 1 << 20;

// True when the byte can start a two-byte Shift-JIS character. The cast to unsigned char keeps
// bytes of 0x80 and above from reaching the check as negative values.
bool Lead(char c)
{
    return winapi::IsSjisLeadByte(static_cast<unsigned char>(c));
}

} // namespace

// Each timer tick flips the caret between shown and hidden, but only while enabled is set;
// HideCaret clears enabled so a hidden caret stays hidden.
int32_t CCaretBlinkTask::Step(uint32_t)
{
    if (enabled && m_caret)
        m_caret->SetVisible(!m_caret->IsVisible());
    return 0;
}

CTextInput::CTextInput() = default;

// Release cancels the blink task and detaches both sprites from the draw list before the members
// they point into are destroyed.
CTextInput::~CTextInput()
{
    Release();
}

// In a LOGFONT a negative lfHeight gives the character height and a positive one the cell height,
// so the magnitude is taken either way. Widening to 64 bits lets the most negative value be
// negated, and the cap at 65536 keeps the later layout products within int.
int CTextInput::FontHeight() const
{
    if (!m_font)
        return 0;
    const int64_t h = m_font->m_logFont.lfHeight;
    return static_cast<int>(std::min<int64_t>(h < 0 ? -h : h, 1 << 16));
}

// Returns the field to its uncreated state, which is also how Create starts and how every failure
// inside Create unwinds. An empty m_text is the marker that the field is not created, and every
// editing method checks it first.
void CTextInput::Release()
{
    if (m_timers && m_blink)
        m_timers->Cancel(m_blink);
    m_blink = nullptr;
    m_sprite.DetachFromList();
    m_caretShape.DetachFromList();
    m_sprite.Reset();
    m_image.Destroy();
    m_caretShape.SetVisible(false);
    if (m_compSprite)
        m_compSprite->DetachFromList();
    m_compSprite.reset();
    m_compImage.reset();
    m_text.clear();
    m_lineStarts.clear();
    // A cell count of -1 means no layout is recorded, so the next redraw is whole.
    m_cellCount = -1;
    m_widthKnown = false;
    m_width = m_height = m_lineCount = m_bytesPerLine = 0;
    m_caret = m_caretLine = m_column = 0;
    // An empty field still has one line in use, which CaretFromPoint and OnKeyDown rely on when
    // indexing m_lineStarts.
    m_linesInUse = 1;
    m_ime = nullptr;
}

// Returns 1 and changes nothing once the field exists, because the text and cell storage are
// already sized from m_maxLength. A multi-line Create also overwrites this value with its own
// capacity.
int CTextInput::SetMaxLength(int length)
{
    if (!m_text.empty() || length < 1 || length > kLongestText)
        return 1;
    m_maxLength = length;
    return 0;
}

// Passing 0xFFFFFFFF for a color, or a length below 1, leaves that setting unchanged. Colors keep
// only their low 24 RGB bits. The length is read only when Create sizes the composition image, so
// it must be set before Create to take effect.
int CTextInput::SetCompositionStyle(int length, uint32_t textColor, uint32_t backgroundColor)
{
    // Caps the composition image at 256 full-width cells, so 256 * h pixels at most.
    if (length > 0)
        m_compLength = std::min(length, 256);
    if (textColor != 0xFFFFFFFFu)
        m_compText = textColor & 0xFFFFFF;
    if (backgroundColor != 0xFFFFFFFFu)
        m_compBack = backgroundColor & 0xFFFFFF;
    return 0;
}

// A single-line field is a Create with zero lines and no line spacing.
int CTextInput::CreateSingleLine(CDrawList* list, int priority, CTimerManager* timers, CImeContext* ime,
                                 CGlyphFont* font, int width, char* buffer, int capacity, int x, int y, int margin,
                                 bool border, int group)
{
    return Create(list, priority, timers, ime, font, 0, width, buffer, capacity, x, y, margin, 0, border, group);
}

// Values below 2 are refused so that a multi-line field always has a line to break to.
int CTextInput::CreateMultiLine(CDrawList* list, int priority, CTimerManager* timers, CImeContext* ime,
                                CGlyphFont* font, int lines, int width, char* buffer, int capacity, int x, int y,
                                int margin, int lineSpacing, bool border, int group)
{
    if (lines < 2)
        return 1;
    return Create(list, priority, timers, ime, font, lines, width, buffer, capacity, x, y, margin, lineSpacing, border,
                  group);
}

// Returns 0 on success, 1 for arguments that cannot be laid out, 2, 3 or 4 when the image, the
// blink timer or the composition image cannot be set up. Every failure after validation calls
// Release, so the field is left uncreated.
int CTextInput::Create(CDrawList* list, int priority, CTimerManager* timers, CImeContext* ime, CGlyphFont* font,
                       int lines, int width, char* buffer, int capacity, int x, int y, int margin, int lineSpacing,
                       bool border, int group)
{
    if (!list || !font || width < 1 || margin < 0 || margin > 4096 || lineSpacing < 0 || lineSpacing > 4096 ||
        lines > 256)
        return 1;
    m_font = font;
    const int h = FontHeight();
    const int e = margin + (border ? 1 : 0);
    // A font of height 0 would divide by zero, and a field narrower than one full-width character
    // would hold no byte a line.
    if (h == 0 || width - 2 * e < h)
        return 1;
    // Clearing m_list before Release, when the same list is passed again, means the field is
    // reinserted into that list by SetPriority further down.
    if (list == m_list)
        m_list = nullptr;
    Release();
    m_list = list;
    m_font = font;
    // LOGFONT escapement is in tenths of a degree, and 2700 is the value this code treats as
    // vertical text.
    m_vertical = font->m_logFont.lfEscapement == 2700 ? 1 : 0;
    // The field's thickness across its lines. For example, h = 16, 3 lines and a spacing of 4 give
    // 16 + 2 * 20 = 56, and margin 2 with a border (e = 3) makes the image 62 pixels thick.
    const int64_t across = lines ? h + static_cast<int64_t>(lines - 1) * (h + lineSpacing) : h;
    if (across + 2 * e > 32768)
        return 1;
    const int thick = static_cast<int>(across + 2 * e);
    const int w = m_vertical ? thick : width, hh = m_vertical ? width : thick;
    // In vertical text, width is measured down the screen and the line thickness becomes the image
    // width.
    if (m_image.Create(w, hh, 32, 0) != 0) {
        Release();
        return 2;
    }
    m_image.SetAlphaFlag(true);
    m_image.FillRect32(0, nullptr);
    // The frame is one pixel of 0x80000000 along the top and left edges and 0x80FFFFFF along the
    // bottom and right edges. Lay repaints the trailing edge of a single-line field because its
    // overflow fill covers it.
    if (border) {
        m_image.FillRect32XYWH(0, 0, w - 1, 1, 0x80000000u);
        m_image.FillRect32XYWH(0, 1, 1, hh - 2, 0x80000000u);
        if (!m_vertical) {
            m_image.FillRect32XYWH(0, hh - 1, w, 1, 0x80FFFFFFu);
            m_image.FillRect32XYWH(w - 1, 0, 1, 1, 0x80FFFFFFu);
        } else {
            m_image.FillRect32XYWH(0, hh - 1, 1, 1, 0x80FFFFFFu);
            m_image.FillRect32XYWH(w - 1, 0, 1, hh, 0x80FFFFFFu);
        }
    }
    if (lines) {
        // Bytes per line count a half-width byte as 1 and a full-width character as 2, at h/2 and
        // h pixels. With width 200, e = 3 and h = 16, that is 2 * (194 / 16) = 24.
        const int64_t perLine = 2 * ((int64_t{width} - 2 * e) / h);
        if ((perLine + 1) * lines > kLongestText) {
            Release();
            return 1;
        }
        m_bytesPerLine = static_cast<int32_t>(perLine);
        // One extra byte per line is reserved for a line break. With 24 bytes and 3 lines the
        // buffer holds 75 bytes, which OnTextInput narrows back to 72 until breaks are typed.
        m_maxLength = (m_bytesPerLine + 1) * lines;
        m_lineCount = lines;
        m_lineSpacing = lineSpacing;
        m_lineStarts.assign(static_cast<size_t>(lines), 0);
    }
    // One more byte than the maximum keeps the terminating NUL.
    m_text.assign(static_cast<size_t>(m_maxLength) + 1, '\0');
    // A cell is at least one byte, so maxLength + 2 records cover every character plus room to
    // spare. Lay drops the cell cache when it would need more.
    m_cells.assign(static_cast<size_t>(m_maxLength) + 2, DrawnCell{});
    m_cellCount = -1;
    TextChanged(0);
    if (buffer && capacity > 0) {
        // The caller's text is read up to its capacity and our maximum, cut at a character.
        const size_t n = winapi::SjisPrefixLength(std::string_view(buffer, strnlen(buffer, static_cast<size_t>(capacity))),
                                                  static_cast<size_t>(m_maxLength));
        std::memcpy(m_text.data(), buffer, n);
        // The pointer and capacity are kept so that Commit can write the edited text back into the
        // same buffer.
        m_callerBuffer = buffer;
        m_callerCapacity = capacity;
    } else {
        m_callerBuffer = nullptr;
        m_callerCapacity = 0;
    }
    // SetBlendMode takes the value 2 here; the caret below is an opaque bar in the text color, 2
    // pixels thick and one font height long.
    m_sprite.SetImage(&m_image, nullptr, x, y);
    m_sprite.SetBlendMode(2);
    if (m_vertical)
        m_caretShape.Setup(h, 2, 0xFF000000u | m_textColor, x, y);
    else
        m_caretShape.Setup(2, h, 0xFF000000u | m_textColor, x, y);
    m_caretShape.SetVisible(false);
    m_timers = timers;
    // Without a timer manager the caret is shown steadily and never blinks.
    if (timers) {
        auto* task = new CCaretBlinkTask(&m_caretShape);
        // The task belongs to the timer manager only after Add succeeds, so it is deleted here on
        // failure.
        if (timers->Add(task, kBlinkMs, kBlinkMs, 0) != 0) {
            delete task;
            Release();
            return 3;
        }
        m_blink = task;
        task->SetOwnerSlot(&m_blink);
    }
    m_width = w;
    m_height = hh;
    m_margin = margin;
    m_edge = e;
    m_originX = m_vertical ? static_cast<int>(across) + e : e;
    m_originY = e;
    SetPriority(priority, group, true);
    // The composition image holds m_compLength full-width cells in the direction the text runs.
    // Its sprite goes into the list at priority 0 with the field's group and stays hidden until
    // there is composition text.
    if (ime) {
        const int cw = m_vertical ? h : m_compLength * h, ch = m_vertical ? m_compLength * h : h;
        m_compImage = std::make_unique<CImage>();
        if (m_compImage->Create(cw, ch, 32, 0) != 0) {
            Release();
            return 4;
        }
        m_compSprite = std::make_unique<CSprite>();
        m_compSprite->SetImage(m_compImage.get(), nullptr, 0, 0);
        list->Insert(m_compSprite.get(), 0, static_cast<DWORD>(group));
        m_compSprite->SetTag(static_cast<DWORD>(group));
        m_compSprite->SetVisible(false);
        m_ime = ime;
    }
    m_border = border ? 1 : 0;
    // For a multi-line field, LocateCaret converts the caret from a byte offset into line and
    // column before the first draw.
    if (m_lineCount)
        LocateCaret();
    RedrawText();
    return 0;
}

int CTextInput::SetPosition(int x, int y)
{
    m_sprite.SetPosition(x, y);
    return 0;
}

// Hiding a focused field gives up focus so that keys stop reaching it. Any pointer capture is
// dropped whether the field is being shown or hidden.
void CTextInput::SetVisible(bool visible)
{
    CControlContainer* form = GetContainer();
    if (form) {
        if (!visible && form->IsFocus(this))
            form->SetFocus(nullptr);
        if (form->IsCapture(this))
            form->ForgetPointer();
    }
    m_sprite.SetVisible(visible);
}

// The first call after Create inserts the text sprite and the caret into the list under the group
// tag and records the group in m_id. Later calls only move both to the new priority, and keep is
// passed through to the list. Returns 1 before Create.
int CTextInput::SetPriority(int priority, int group, bool keep)
{
    if (!m_list)
        return 1;
    if (!m_sprite.GetOwnerList()) {
        m_list->Insert(&m_sprite, static_cast<uint32_t>(priority), static_cast<DWORD>(group));
        m_list->Insert(&m_caretShape, static_cast<uint32_t>(priority), static_cast<DWORD>(group));
        m_sprite.SetTag(static_cast<DWORD>(group));
        m_caretShape.SetTag(static_cast<DWORD>(group));
        m_id = group;
    } else {
        m_list->SetPriority(&m_sprite, static_cast<uint32_t>(priority), keep);
        m_list->SetPriority(&m_caretShape, static_cast<uint32_t>(priority), keep);
    }
    m_priority = priority;
    return 0;
}

int CTextInput::SetAlpha(int alpha)
{
    m_sprite.SetAlpha(static_cast<BYTE>(alpha));
    return 0;
}

// --- characters ---

int CTextInput::StepForward(int p) const
{
    // Returns the size of the character at byte p: 0 on the terminator, 2 for a lead byte with a
    // trail, otherwise 1.
    const char* t = m_text.data();
    if (!t[p])
        return 0;
    // A lead byte followed directly by the NUL counts as one byte, so a step never passes the
    // terminator.
    return Lead(t[p]) && t[p + 1] ? 2 : 1;
}

// Returns -1 or -2, or 0 at the start, for the character ending just before p. The bytes before p
// - 1 that fall in the lead range are counted backwards. An odd run means the byte at p - 2 leads
// a pair ending at p - 1, and an even run means the pairs close before p - 1. For example, two
// lead-range bytes followed by an ASCII byte, with p = 3, give k = 2, so the step is -1.
int CTextInput::StepBack(int p) const
{
    if (p <= 0)
        return 0;
    const char* t = m_text.data();
    if (p >= 2 && Lead(t[p - 2])) {
        int k = 0;
        for (int i = p - 2; i >= 0 && Lead(t[i]); --i)
            ++k;
        return (k % 2) ? -2 : -1;
    }
    return -1;
}

// Length in pixels along the text direction inside the border and margins.
int CTextInput::InnerLength() const
{
    return (m_vertical ? m_height : m_width) - 2 * m_edge;
}

// Pixel extent of bytes [from, to) measured by the font. The last result is cached together with
// the layout key, so a change of font settings or scroll column invalidates it. Lay clears the
// cache whenever it cuts the text.
int CTextInput::TextWidth(int from, int to) const
{
    if (to <= from)
        return 0;
    // A keystroke asks for the same width up to three times (scrolling back, forward, the caret).
    const LayoutKey key = CurrentKey();
    if (m_widthKnown && m_widthFrom == from && m_widthTo == to && key == m_widthKey)
        return m_widthValue;
    // Measured in place: the byte at `to` is set to NUL for the call and put back.
    char* t = m_text.data();
    const char saved = t[to];
    t[to] = '\0';
    SIZE size{0, 0};
    m_font->MeasureString(t + from, &size, nullptr, nullptr, 0, nullptr);
    t[to] = saved;
    m_widthKnown = true;
    m_widthFrom = from;
    m_widthTo = to;
    m_widthKey = key;
    // For vertical text the larger of the two extents is taken as the advance down the screen.
    m_widthValue = m_vertical ? std::max(size.cx, size.cy) : size.cx;
    return m_widthValue;
}

// Adjusts m_column, the first visible byte of a single-line field, so that the caret is inside the
// text area. step is how many characters the view moves at a time: 3 for arrow keys, 5 for
// backspace and 1 after typing or End. A change of column changes the layout key, so the whole
// field is redrawn.
void CTextInput::Scroll(int step)
{
    const int before = m_column;
    const int length = Length();
    // Distance from the first visible byte to the caret, negative when the caret lies before it.
    auto width = [&]() { return m_caret >= m_column ? TextWidth(m_column, m_caret) : -TextWidth(m_caret, m_column); };
    // Bytes without a glyph measure 0 wide, so "before the first visible byte" is decided by position.
    while (m_column > 0 && (m_caret < m_column || (m_caret == length && width() <= 0))) {
        for (int i = 0; i < step && m_column > 0; ++i)
            m_column += StepBack(m_column);
    }
    // Moves forward while the caret would sit at or beyond the inner edge, never moving past the
    // caret itself.
    while (width() >= InnerLength()) {
        int moved = 0;
        for (int i = 0; i < step; ++i) {
            const int s = StepForward(m_column);
            if (!s || m_column + s > m_caret)
                break;
            m_column += s;
            moved += s;
        }
        // A move of zero bytes happens when the next character already passes the caret, so the
        // view jumps to the start of the last two characters instead.
        if (!moved) {
            // The last character or two stay visible, never half of one.
            int p = length;
            for (int i = 0; i < 2 && p > 0; ++i)
                p += StepBack(p);
            m_column = std::min(p, m_caret);
            break;
        }
    }
    if (m_column != before)
        RedrawText();
}

// The byte count of a line, including its line-break byte, taken from the next line's start or
// from the text length. Lines outside those in use have length 0.
int CTextInput::LineLength(int line) const
{
    if (line < 0 || line >= m_linesInUse)
        return 0;
    const int end = line + 1 < m_linesInUse ? m_lineStarts[line + 1] : Length();
    return end - m_lineStarts[line];
}

// Converts m_caret from a byte offset into m_caretLine and m_column (a byte offset within that
// line), using the same wrapping rule as Lay. The caret is snapped back to the start of a
// character, and it is pulled back to the last place that fits when the text would need a line
// past m_lineCount. In a multi-line field m_column therefore means the caret's column, not a
// scroll position.
void CTextInput::LocateCaret()
{
    // Walks the line-breaking rule up to the caret.
    const char* t = m_text.data();
    int line = 0, column = 0, count = 0, p = 0;
    while (p < m_caret && t[p]) {
        if (t[p] == '\n') {
            if (line + 1 >= m_lineCount)
                break;
            ++p;
            ++line;
            column = count = 0;
            continue;
        }
        const int s = StepForward(p);
        const int half = s == 2 ? 2 : 1;
        // A character wraps when it would take the line past m_bytesPerLine. For example, with 24
        // bytes, a full-width character at count 23 gives 23 + 2 > 24 and starts the next line.
        if (count + half > m_bytesPerLine) {
            if (line + 1 >= m_lineCount)
                break;
            ++line;
            column = count = 0;
        }
        if (p + s > m_caret)
            break;
        p += s;
        column += s;
        count += half;
    }
    m_caret = p;
    m_caretLine = line;
    m_column = column;
}

// Pixel distance from a line's start to a byte column, using the same fixed cells as Lay: h for a
// full-width character and h / 2 for a half-width byte.
int CTextInput::MultiAlong(int line, int column) const
{
    const char* t = m_text.data() + (line < m_linesInUse ? m_lineStarts[line] : 0);
    int along = 0;
    for (int i = 0; i < column && t[i];) {
        const int s = Lead(t[i]) && t[i + 1] ? 2 : 1;
        along += s == 2 ? FontHeight() : FontHeight() / 2;
        i += s;
    }
    return along;
}

// --- drawing ---

CTextInput::LayoutKey CTextInput::CurrentKey() const
{
    // Collects every font and field setting that changes the drawn pixels. Cached widths and
    // recorded cells are reused only while this key compares equal.
    LayoutKey key;
    key.font = m_font;
    if (m_font) {
        key.logFont = m_font->m_logFont;
        key.antialias = m_font->m_antialias;
        key.effectMode = m_font->m_effectMode;
        std::memcpy(key.effectColor, m_font->m_effectColor, sizeof key.effectColor);
        key.shadowX = m_font->m_shadowX;
        key.shadowY = m_font->m_shadowY;
        key.fontLineSpacing = m_font->m_lineSpacing;
        key.gradient = m_font->m_gradientOn;
    }
    key.background = m_background;
    key.textColor = m_textColor;
    // Only a single-line field scrolls, so only there does the first visible byte change the
    // pixels.
    key.column = m_lineCount ? 0 : m_column; // a field of lines always starts at its first byte
    return key;
}

// LOGFONT and the effect colors are compared bytewise with memcmp.
bool CTextInput::LayoutKey::operator==(const LayoutKey& o) const
{
    return font == o.font && std::memcmp(&logFont, &o.logFont, sizeof logFont) == 0 && antialias == o.antialias &&
           effectMode == o.effectMode && std::memcmp(effectColor, o.effectColor, sizeof effectColor) == 0 &&
           shadowX == o.shadowX && shadowY == o.shadowY && fontLineSpacing == o.fontLineSpacing &&
           gradient == o.gradient && background == o.background && textColor == o.textColor && column == o.column;
}

// Everything inside the border. A single-line field also leaves out its trailing margin, where
// Lay's overflow fill stops the text.
RECT CTextInput::TextArea() const
{
    const int b = m_border ? 1 : 0;
    RECT area{b, b, m_width - b, m_height - b};
    if (!m_lineCount) {
        if (m_vertical)
            area.bottom -= m_margin;
        else
            area.right -= m_margin;
    }
    return area;
}

int CTextInput::LineTop(int line) const
{
    return line == 0 ? TextArea().top : m_originY + line * (FontHeight() + m_lineSpacing);
}

// The part of the image a redraw from cell `from` paints: the rest of that cell's line from its pen
// (`head`) and, in a field of lines, every line after it (`rest`, empty in a single line).
void CTextInput::ChangedArea(int from, RECT* head, RECT* rest) const
{
    // A start past the recorded cells, such as typing at the end, uses m_endCell, the pen state
    // where the last layout stopped.
    const DrawnCell& c = from < m_cellCount ? m_cells[static_cast<size_t>(from)] : m_endCell;
    const RECT area = TextArea();
    if (!m_lineCount) {
        *head = RECT{c.pen, area.top, area.right, area.bottom};
        *rest = RECT{0, 0, 0, 0};
        return;
    }
    // The head is cut at the next line's top, and the rest covers every line below it.
    const int next = std::min<int>(LineTop(c.line + 1), area.bottom);
    *head = RECT{m_originX + c.along, LineTop(c.line), area.right, next};
    *rest = RECT{area.left, next, area.right, area.bottom};
}

namespace {

// A rectangle with no width or no height.
bool Empty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
// True when the two rectangles share at least one pixel; an empty rectangle meets nothing.
bool Meets(const RECT& a, const RECT& b)
{
    return !Empty(a) && !Empty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// True when a lies within b. An empty a counts as inside anything, so a cell with no ink never
// forces a whole redraw.
bool Inside(const RECT& a, const RECT& b)
{
    return Empty(a) || (a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom);
}

} // namespace

// The first cell a redraw must start from so that its pixels equal a whole redraw, or -1 when only
// a whole redraw will do. The cells before the first changed byte stay; a partial redraw is exact
// when none of their ink reaches the painted part and all ink of the cells after lies within it.
int CTextInput::FirstChangedCell() const
{
    // A whole redraw is needed when nothing is recorded, for vertical text (the changed areas are
    // computed for horizontal lines only), or when the font, colors or scroll changed since the
    // cells were drawn.
    if (m_cellCount < 0 || m_vertical || !(CurrentKey() == m_cellKey))
        return -1;
    int from = 0;
    while (from < m_cellCount) {
        const DrawnCell& c = m_cells[static_cast<size_t>(from)];
        // The cell that ends exactly at the first changed byte is also laid again. A lead byte
        // that sat alone before the terminator measures one byte, and it pairs with a trail byte
        // typed after it.
        if (c.byte + c.bytes >= m_dirtyFrom)
            break;
        ++from;
    }
    RECT head, rest;
    ChangedArea(from, &head, &rest);
    const RECT area = TextArea();
    // The whole region from the head's left edge down to the bottom of the changed area, so ink of
    // later cells that reaches a lower line still counts as repainted.
    const RECT below{head.left, head.top, head.right, rest.bottom > head.bottom ? rest.bottom : head.bottom};
    for (int i = 0; i < m_cellCount; ++i) {
        RECT ink = m_cells[static_cast<size_t>(i)].ink;
        // In a single line everything past the limit is painted over on each redraw.
        if (!m_lineCount)
            ink.right = std::min(ink.right, area.right);
        // Cells kept in place must not reach the area about to be filled, or part of them would be
        // wiped. Cells laid again must have their old ink inside the filled area, or stale pixels
        // would remain.
        if (i < from ? Meets(ink, head) || Meets(ink, rest) : !(Inside(ink, rest) || Inside(ink, below)))
            return -1;
    }
    return from;
}

// Lays the whole field from its first visible byte.
void CTextInput::RedrawText()
{
    Lay(-1);
}

// Lays from the first changed cell when that matches a whole redraw, otherwise lays everything.
void CTextInput::RedrawChanged()
{
    Lay(FirstChangedCell());
}

void CTextInput::ShowEdit()
{
    // In a multi-line field, Lay can cut the text at a line that does not fit, so the caret is
    // located only after laying.
    if (m_lineCount) {
        // Laying out may cut what needs a line past the last; the caret is located after it.
        RedrawChanged();
        LocateCaret();
    } else {
        // In a single-line field, scrolling comes first because it changes the first visible byte,
        // and with it the layout key that decides whether a partial redraw is possible.
        Scroll(1);
        RedrawChanged();
    }
    ShowCaret();
}

// Paints text into the field image from cell from, or from the start when from is negative, and
// records each character as a cell. A multi-line layout rebuilds m_lineStarts and m_linesInUse as
// it goes. Only the changed part of the sprite is invalidated.
void CTextInput::Lay(int from)
{
    if (!m_image.GetBits() || !m_font || m_text.empty())
        return;
    const int b = m_border ? 1 : 0;
    const int h = FontHeight();
    const RECT area = TextArea();
    RECT head{}, rest{};
    if (from < 0) {
        m_image.FillRect32(m_background, &area);
    } else {
        ChangedArea(from, &head, &rest);
        if (!Empty(head))
            m_image.FillRect32(m_background, &head);
        if (!Empty(rest))
            m_image.FillRect32(m_background, &rest);
    }
    // The field draws in its own color through the shared font, so the font's color is saved and
    // restored at the end.
    const uint8_t saved[3] = {m_font->m_textColor[0], m_font->m_textColor[1], m_font->m_textColor[2]};
    m_font->SetTextColor(static_cast<uint8_t>(m_textColor >> 16), static_cast<uint8_t>(m_textColor >> 8),
                         static_cast<uint8_t>(m_textColor));
    char* t = m_text.data();
    // Each character is drawn on its own (the pen is the field's, not the font's), and remembered.
    char ch[3] = {0, 0, 0};
    // Draws one character of one or two bytes at a time. The font reports the ink it covered and,
    // if asked, where its pen ended.
    auto draw = [&](int p, int s, int x, int y, RECT* ink, POINT* end) {
        ch[0] = t[p];
        ch[1] = s == 2 ? t[p + 1] : '\0';
        *ink = RECT{0, 0, 0, 0};
        m_font->DrawString(&m_image, x, y, ch, ink, end);
    };
    // Cells beyond the capacity are counted but not stored.
    const int capacity = static_cast<int>(m_cells.size());
    int count = from < 0 ? 0 : from;
    auto record = [&](const DrawnCell& c) {
        if (count < capacity)
            m_cells[static_cast<size_t>(count)] = c;
        ++count;
    };
    // A single-line field draws from m_column until the pen reaches the limit. Later bytes are not
    // drawn or recorded, and m_endCell holds the pen where drawing stopped.
    if (!m_lineCount) {
        const int limit = (m_vertical ? m_height : m_width) - m_margin - b;
        int pen = m_vertical ? m_originY : m_originX;
        int p = m_column;
        // A partial redraw resumes at the byte and pen saved in the starting cell.
        if (from >= 0) {
            const DrawnCell& c = from < m_cellCount ? m_cells[static_cast<size_t>(from)] : m_endCell;
            pen = c.pen;
            p = c.byte;
        }
        for (; t[p] && pen < limit;) {
            const int s = StepForward(p);
            DrawnCell c{p, s, 0, 0, 0, pen, {}};
            POINT end{0, 0};
            if (m_vertical) {
                draw(p, s, m_originX, pen, &c.ink, &end);
                pen = end.y;
            } else {
                draw(p, s, pen, m_originY, &c.ink, &end);
                pen = end.x;
            }
            record(c);
            p += s;
        }
        // The band from the limit to the far edge is refilled, cutting off a glyph that crossed
        // it. The trailing frame line is painted again because that fill covers it.
        m_endCell = DrawnCell{p, 0, 0, 0, 0, pen, {}};
        // A character crossing the end is cut off.
        if (m_vertical) {
            m_image.FillRect32XYWH(b, limit, m_width - 2 * b, m_height - limit, m_background);
            if (m_border)
                m_image.FillRect32XYWH(0, m_height - 1, m_width, 1, 0x80FFFFFFu);
        } else {
            m_image.FillRect32XYWH(limit, b, m_width - limit, m_height - 2 * b, m_background);
            if (m_border)
                m_image.FillRect32XYWH(m_width - 1, 0, 1, m_height, 0x80FFFFFFu);
        }
    } else {
        // count holds the bytes used on the current line and along holds the pen's distance from
        // the line start. A partial redraw restores all four from the starting cell.
        int line = 0, along = 0, lineCount = 0, p = 0;
        m_lineStarts[0] = 0;
        if (from >= 0) {
            const DrawnCell& c = from < m_cellCount ? m_cells[static_cast<size_t>(from)] : m_endCell;
            p = c.byte;
            line = c.line;
            along = c.along;
            lineCount = c.count;
        }
        // Converts a line and distance into image coordinates: lines go down in horizontal text
        // and leftward in vertical text.
        auto place = [&](int ln, int a, POINT* at) {
            const int across = ln * (h + m_lineSpacing);
            if (m_vertical)
                *at = POINT{m_originX - across, m_originY + a};
            else
                *at = POINT{m_originX + a, m_originY + across};
        };
        while (t[p]) {
            // Each step is remembered with the layout state before it, so a redraw can resume there.
            DrawnCell c{p, 1, line, lineCount, along, 0, {}};
            if (t[p] == '\n') {
                // A line break or wrap past the last line ends the text there by writing a NUL
                // into the buffer. The cached width is dropped because the bytes changed.
                if (line + 1 >= m_lineCount) {
                    t[p] = '\0';
                    m_widthKnown = false;
                    break;
                }
                record(c);
                ++p;
                ++line;
                m_lineStarts[line] = p;
                lineCount = along = 0;
                continue;
            }
            const int s = StepForward(p);
            c.bytes = s;
            const int half = s == 2 ? 2 : 1;
            // Same wrapping rule as LocateCaret and OnKeyDown: the character moves to the next
            // line when it would overflow m_bytesPerLine.
            if (lineCount + half > m_bytesPerLine) {
                if (line + 1 >= m_lineCount) {
                    t[p] = '\0';
                    m_widthKnown = false;
                    break;
                }
                ++line;
                m_lineStarts[line] = p;
                lineCount = along = 0;
            }
            POINT at;
            place(line, along, &at);
            c.pen = m_vertical ? at.y : at.x;
            draw(p, s, at.x, at.y, &c.ink, nullptr);
            record(c);
            // Pens advance in fixed cells rather than measured widths, which MultiAlong and
            // CaretFromPoint assume as well.
            along += s == 2 ? h : h / 2;
            lineCount += half;
            p += s;
        }
        m_endCell = DrawnCell{p, 0, line, lineCount, along, 0, {}};
        // Includes an empty last line that follows a trailing line break.
        m_linesInUse = line + 1;
    }
    m_font->SetTextColor(saved[0], saved[1], saved[2]);
    // Cells past the room kept are unknown: the next redraw is whole.
    m_cellCount = count <= capacity ? count : -1;
    // The new cells are valid for this key, and no edit is pending.
    m_cellKey = CurrentKey();
    m_dirtyFrom = INT32_MAX;
    RECT changed{0, 0, m_width, m_height};
    // A partial redraw invalidates from the head's top down. It starts at the head's left edge
    // when only one line changed, and at the area's left edge otherwise.
    if (from >= 0)
        changed = RECT{Empty(rest) ? head.left : area.left, head.top, m_width, m_height};
    m_sprite.InvalidateLocalRect(&changed);
}

// Moves the caret shape to the caret's screen position, measured from the field's corner plus
// border and margin. A single-line field measures the caret from the first visible byte. A
// multi-line field uses line pitch and fixed cells, counting vertical lines from the right.
void CTextInput::PlaceCaret()
{
    if (!m_font || m_text.empty())
        return;
    const int base = (m_border ? 1 : 0) + m_margin;
    int dx = 0, dy = 0;
    if (!m_lineCount) {
        const int w = m_caret >= m_column ? TextWidth(m_column, m_caret) : 0;
        (m_vertical ? dy : dx) = w;
    } else {
        const int along = MultiAlong(m_caretLine, m_column);
        const int across = (FontHeight() + m_lineSpacing);
        if (m_vertical) {
            dx = (m_lineCount - m_caretLine - 1) * across;
            dy = along;
        } else {
            dx = along;
            dy = across * m_caretLine;
        }
    }
    // The field's place is a script's: the caret beside a far field stops at the edge of the range.
    m_caretShape.SetPosition(AddClamped(GetX(), int64_t{base} + dx), AddClamped(GetY(), int64_t{base} + dy));
}

// The caret is placed and made visible, then blinking is enabled and the blink task is rescheduled
// at a full interval.
void CTextInput::ShowCaret()
{
    PlaceCaret();
    m_caretShape.SetVisible(true);
    if (m_blink) {
        m_blink->enabled = 1;
        if (m_timers)
            m_timers->Reschedule(m_blink, kBlinkMs);
    }
}

void CTextInput::HideCaret()
{
    if (m_blink)
        m_blink->enabled = 0;
    m_caretShape.SetVisible(false);
}

// --- editing ---

void CTextInput::DeleteBefore()
{
    // The character before the caret is removed by moving the tail, terminator included, down over
    // it. A multi-line caret is located again, and a single-line view start is kept no later than
    // the caret.
    const int s = -StepBack(m_caret);
    if (!s)
        return;
    char* t = m_text.data();
    std::memmove(t + m_caret - s, t + m_caret, static_cast<size_t>(Length() - m_caret + 1));
    m_caret -= s;
    TextChanged(m_caret);
    if (m_lineCount)
        LocateCaret();
    else if (m_column > m_caret)
        m_column = m_caret;
}

// Removes the character at the caret; the caret stays put. Nothing happens at the end of the text.
void CTextInput::DeleteAt()
{
    const int s = StepForward(m_caret);
    if (!s)
        return;
    char* t = m_text.data();
    std::memmove(t + m_caret, t + m_caret + s, static_cast<size_t>(Length() - m_caret - s + 1));
    TextChanged(m_caret);
}

// While the field holds pointer capture, typing hides the pointer and its hint. OnMouseMove shows
// the pointer again.
void CTextInput::AfterKey()
{
    CControlContainer* form = GetContainer();
    if (form && form->IsCapture(this) && !m_cursorHidden) {
        m_cursorHidden = 1;
        form->SetCursorVisible(false);
        form->HideHint();
    }
}

// Along-line keys depend on orientation: left and right in horizontal text, up and down in
// vertical text. In a multi-line field the cross keys move between lines; in vertical text, right
// goes to the previous line because lines run right to left. Returns false for keys it does not
// use and for line moves past the first or last line in use.
bool CTextInput::OnKeyDown(int key)
{
    if (m_text.empty() || m_locked)
        return false;
    const int back = m_vertical ? VK_UP : VK_LEFT, forward = m_vertical ? VK_DOWN : VK_RIGHT;
    bool handled = true;
    if (key == back || key == forward) {
        const int s = key == back ? StepBack(m_caret) : StepForward(m_caret);
        m_caret += s;
        if (m_lineCount)
            LocateCaret();
        else
            Scroll(3);
        ShowCaret();
    } else if (m_lineCount && (key == (m_vertical ? VK_RIGHT : VK_UP) || key == (m_vertical ? VK_LEFT : VK_DOWN))) {
        const int target = m_caretLine + (key == (m_vertical ? VK_RIGHT : VK_UP) ? -1 : 1);
        if (target < 0 || target >= m_linesInUse)
            return false;
        // Walks the target line up to the same byte column, not the same pixel, stopping at a line
        // break or where the line wraps.
        const char* t = m_text.data() + m_lineStarts[target];
        int column = 0, count = 0;
        while (column < m_column && t[column] && t[column] != '\n') {
            const int s = Lead(t[column]) && t[column + 1] ? 2 : 1;
            if (count + (s == 2 ? 2 : 1) > m_bytesPerLine)
                break;
            column += s;
            count += s == 2 ? 2 : 1;
        }
        m_caret = m_lineStarts[target] + column;
        LocateCaret();
        ShowCaret();
    } else if (key == VK_END) {
        m_caret = Length();
        if (m_lineCount)
            LocateCaret();
        else
            Scroll(1);
        RedrawText();
        ShowCaret();
    } else if (key == VK_HOME) {
        m_caret = m_caretLine = m_column = 0;
        RedrawText();
        ShowCaret();
    } else if (key == VK_DELETE) {
        DeleteAt();
        ShowEdit();
    } else {
        handled = false;
    }
    if (handled)
        AfterKey();
    return handled;
}

// Applies typed bytes: 0x08 deletes backward, 0x0D moves focus to the next control (or clears
// focus when there is none), tab and escape are ignored, and 0x0A is taken only in a multi-line
// field with a spare line. Input stops at the first byte that would exceed the limit. The screen
// is updated once, after all bytes. Always returns true.
bool CTextInput::OnTextInput(const char* bytes, int count)
{
    if (m_text.empty() || m_locked || !bytes || count <= 0)
        return true;
    int limit = m_maxLength;
    int lines = m_linesInUse;
    if (m_lineCount) {
        int breaks = 0;
        // Breaks are counted by character as the layout sees them: a lead byte before 0x0A takes it
        // as its trail, and counting that byte would let the text outgrow its buffer.
        if (m_linesInUse > 1)
            for (int p = 0, s; (s = StepForward(p)) != 0; p += s)
                breaks += s == 1 && m_text[static_cast<size_t>(p)] == '\n';
        // Lines that end without a typed break do not use their reserved byte. For example, with
        // 24 bytes per line, 3 lines and no breaks, the limit is 75 - 3 + 0 = 72. Each break typed
        // below raises both the line count and the limit by one.
        limit = m_maxLength - m_lineCount + breaks;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        const char b = bytes[i];
        if (b == 0x08) {
            DeleteBefore();
            if (!m_lineCount)
                Scroll(5);
            changed = true;
            continue;
        }
        if (b == 0x0D) {
            CControlContainer* form = GetContainer();
            if (form && form->FocusNext() != 0)
                form->SetFocus(nullptr);
            break;
        }
        if (b == 0x09 || b == 0x1B)
            continue;
        int n = 1;
        if (b == 0x0A) {
            if (!m_lineCount || lines >= m_lineCount)
                continue;
            ++lines;
            ++limit;
        } else if (Lead(b)) {
            // A lead byte that ends the input has no trail: dropped.
            if (i + 1 >= count)
                break;
            n = 2;
        } else if (m_fullWidthOnly) {
            continue;
        }
        const int length = Length();
        if (length + n > std::min(limit, m_maxLength))
            break;
        char* t = m_text.data();
        std::memmove(t + m_caret + n, t + m_caret, static_cast<size_t>(length - m_caret + 1));
        std::memcpy(t + m_caret, bytes + i, static_cast<size_t>(n));
        TextChanged(m_caret);
        m_caret += n;
        // Skips the trail byte that was just copied.
        i += n - 1;
        changed = true;
    }
    if (changed) {
        ShowEdit();
        AfterKey();
    }
    return true;
}

// Locks the field, then writes its text into the caller's buffer, cut at a character boundary to
// fit capacity - 1 bytes plus a NUL. Returns 1 without writing when no buffer was given at
// creation.
int CTextInput::Commit()
{
    SetLocked(true);
    if (m_text.empty() || !m_callerBuffer || m_callerCapacity < 1)
        return 1;
    const size_t n = winapi::SjisPrefixLength(std::string_view(m_text.data(), static_cast<size_t>(Length())),
                                              static_cast<size_t>(m_callerCapacity - 1));
    std::memcpy(m_callerBuffer, m_text.data(), n);
    m_callerBuffer[n] = '\0';
    return 0;
}

// A locked field ignores keys, text and pointer input and gives up focus. OnSetFocus passes focus
// on while the field is locked.
void CTextInput::SetLocked(bool locked)
{
    m_locked = locked ? 1 : 0;
    CControlContainer* form = GetContainer();
    if (locked && form && form->IsFocus(this))
        form->SetFocus(nullptr);
}

// Empties the text and returns the caret and view to the start.
int CTextInput::Clear()
{
    if (m_text.empty())
        return 1;
    m_text[0] = '\0';
    TextChanged(0);
    m_caretLine = m_caret = m_column = 0;
    RedrawText();
    ShowCaret();
    return 0;
}

// The new text is cut at a character boundary to fit m_maxLength. The caret moves to the start but
// is shown only when the field has focus.
int CTextInput::SetText(const char* text)
{
    if (m_text.empty() || !text)
        return 1;
    const size_t n = winapi::SjisPrefixLength(std::string_view(text), static_cast<size_t>(m_maxLength));
    std::memcpy(m_text.data(), text, n);
    m_text[n] = '\0';
    TextChanged(0);
    m_caretLine = m_caret = m_column = 0;
    RedrawText();
    CControlContainer* form = GetContainer();
    if (form && form->IsFocus(this))
        ShowCaret();
    return 0;
}

// --- pointer and focus ---

void CTextInput::TakeFocus()
{
    // m_focusByPointer tells OnSetFocus that the pointer already sits on the field, so it neither
    // moves it nor forgets it.
    CControlContainer* form = GetContainer();
    if (!form || form->IsFocus(this))
        return;
    m_focusByPointer = 1;
    form->SetFocus(this);
    ShowCaret();
}

bool CTextInput::HitTest(int x, int y)
{
    // Converting to unsigned makes a negative offset compare as a large value, so one test rejects
    // points on either side of the field.
    if (static_cast<uint32_t>(PointerOffset(x, GetX())) >= static_cast<uint32_t>(m_width) ||
        static_cast<uint32_t>(PointerOffset(y, GetY())) >= static_cast<uint32_t>(m_height))
        return false;
    CControlContainer* form = GetContainer();
    if (form)
        form->SetCursorKind(m_vertical ? 5 : 4);
    if (m_focusOnPointer && !m_locked)
        TakeFocus();
    return true;
}

// Brings back the pointer hidden by AfterKey.
void CTextInput::OnMouseMove(int, int)
{
    if (m_cursorHidden) {
        m_cursorHidden = 0;
        if (CControlContainer* form = GetContainer())
            form->SetCursorVisible(true);
    }
}

// Restores the default pointer shape unless the pointer just gave the field focus.
void CTextInput::OnMouseLeave()
{
    if (m_focusByPointer)
        return;
    CControlContainer* form = GetContainer();
    if (form)
        form->SetCursorKind(0);
    OnMouseMove(0, 0);
}

// Sets the caret from a point given relative to the field's corner. The distance along the text is
// clamped to the inner length. In a single line the caret goes after a character when the point is
// past its middle: with widths 10 before and 18 after, 15 > 18 - 4 places it after.
void CTextInput::CaretFromPoint(int x, int y)
{
    const int base = (m_border ? 1 : 0) + m_margin;
    int along = (m_vertical ? y : x) - base;
    along = std::clamp(along, 0, std::max(0, InnerLength()));
    if (!m_lineCount) {
        int p = m_column;
        const char* t = m_text.data();
        while (t[p]) {
            const int s = StepForward(p);
            const int before = TextWidth(m_column, p), after = TextWidth(m_column, p + s);
            if (after >= along) {
                m_caret = along <= after - (after - before) / 2 ? p : p + s;
                return;
            }
            p += s;
        }
        m_caret = p;
        return;
    }
    const int h = FontHeight();
    // Vertical lines are counted from the right edge. The first line whose far edge h + line * (h
    // + spacing) reaches the point is taken, up to the last line in use.
    int across = m_vertical ? (m_width - base) - x : y - base;
    int line = 0;
    while (line + 1 < m_linesInUse && h + line * (h + m_lineSpacing) < across)
        ++line;
    const char* t = m_text.data() + m_lineStarts[line];
    const int lineLength = LineLength(line);
    int column = 0, pos = 0, count = 0;
    while (column < lineLength && t[column] && t[column] != '\n') {
        const int s = Lead(t[column]) && t[column + 1] ? 2 : 1;
        const int cell = s == 2 ? h : h / 2;
        if (count + s > m_bytesPerLine)
            break;
        // Fixed cells are used again: the caret goes after the cell once the point passes its
        // middle.
        if (pos + cell >= along) {
            if (along > pos + cell / 2)
                column += s;
            break;
        }
        pos += cell;
        count += s;
        column += s;
    }
    m_caret = m_lineStarts[line] + column;
    LocateCaret();
}

// Only a press of button 0 on an unlocked, created field moves the caret; otherwise the input is
// not used.
bool CTextInput::OnMouseInput(int x, int y, CInputSource* mouse)
{
    if (m_locked || !mouse || !mouse->IsPushed(0) || m_text.empty())
        return false;
    TakeFocus();
    CaretFromPoint(x, y);
    ShowCaret();
    return true;
}

// A locked field passes focus on in the direction it came from, or clears focus when there is
// nowhere to go. Otherwise the field opens the IME when it is set to and the IME is closed, and
// shows its indicator. When focus arrived by keyboard, the pointer mode decides whether the
// pointer moves onto the field's leading edge or is forgotten.
void CTextInput::OnSetFocus(CControl*, bool forward)
{
    CControlContainer* form = GetContainer();
    if (m_locked) {
        if (form && (forward ? form->FocusNext() : form->FocusPrevious()) != 0)
            form->SetFocus(nullptr);
        return;
    }
    if (OpensIme() && m_ime && !m_ime->IsOpen() && form) {
        form->SetImeOpen(true);
        m_openedIme = 1;
    }
    if (m_indicator)
        m_indicator->SetVisible(true);
    if (m_focusByPointer) {
        m_focusByPointer = 0;
        return;
    }
    const int mode = form ? form->GetFocusPointerMode() : 0;
    const int b = m_border ? 1 : 0;
    if (mode == 1)
        form->SetCursorPos(AddClamped(GetX(), m_vertical ? m_width / 2 : b),
                           AddClamped(GetY(), m_vertical ? b : m_height / 2));
    else if (mode == 2)
        form->ForgetPointer();
    ShowCaret();
}

// Hides the indicator, the composition and the caret, closes an open IME when the field is set to
// open it, and shows the pointer again.
void CTextInput::OnKillFocus(CControl*)
{
    if (m_indicator)
        m_indicator->SetVisible(false);
    HideComposition();
    CControlContainer* form = GetContainer();
    if (OpensIme() && m_ime && m_ime->IsOpen() && form)
        form->SetImeOpen(false);
    m_openedIme = 0;
    HideCaret();
    OnMouseMove(0, 0);
}

// Refreshes the indicator and composition each input pass. Returns true when a pushed direction is
// one the field moves along: both pairs in a multi-line field, and only the pair matching its
// orientation in a single line.
bool CTextInput::OnKeyInput(CActionMap* actions)
{
    if (m_indicator)
        m_indicator->Update();
    UpdateComposition();
    if (!actions)
        return false;
    const bool horizontalPair = actions->IsPushed(kActionLeft) || actions->IsPushed(kActionRight);
    const bool verticalPair = actions->IsPushed(kActionUp) || actions->IsPushed(kActionDown);
    if (m_lineCount)
        return horizontalPair || verticalPair;
    return m_vertical ? verticalPair : horizontalPair;
}

// --- composition ---

void CTextInput::HideComposition()
{
    if (m_ime && m_compSprite)
        m_compSprite->SetVisible(false);
}

// Redraws the IME composition string beside the caret and points the candidate window past it. A
// nonzero cursor highlights the character at that byte; otherwise bytes up to the clause end are
// highlighted, unless it equals the delta start. When no new string arrives and the highlight is
// unchanged, the sprite is only moved. The font's color, effect and shadow are set for drawing and
// restored afterwards.
void CTextInput::UpdateComposition()
{
    if (!m_ime || !m_compSprite || !m_compImage || !m_font)
        return;
    const char* fresh = m_ime->UpdateComposition();
    const int cursor = m_ime->GetCursorPos();
    int a = 0, b = 0;
    if (cursor != 0) {
        a = b = cursor;
    } else {
        b = m_ime->GetClauseEnd();
        if (b == m_ime->GetDeltaStart())
            b = 0;
    }
    // Where the caret is on the screen.
    PlaceCaret();
    const int wx = m_caretShape.GetX(), wy = m_caretShape.GetY();
    m_ime->SetCandidatePos(m_vertical ? AddClamped(wx, m_compImage->GetWidth()) : wx,
                           m_vertical ? wy : AddClamped(wy, m_compImage->GetHeight()));
    // A null result from the IME keeps the last string.
    const std::string text = fresh ? std::string(fresh) : m_compString;
    if (text.empty()) {
        m_compString.clear();
        m_compSprite->SetVisible(false);
        return;
    }
    if (!fresh && a == m_lastA && b == m_lastB) {
        m_compSprite->SetPosition(wx, wy);
        m_compSprite->SetVisible(true);
        return;
    }
    m_compString = text;
    m_lastA = a;
    m_lastB = b;
    m_compSprite->SetPosition(wx, wy);
    CImage& img = *m_compImage;
    img.FillRect32(0, nullptr);
    const uint8_t savedColor[3] = {m_font->m_textColor[0], m_font->m_textColor[1], m_font->m_textColor[2]};
    const uint8_t savedEffect = m_font->m_effectMode;
    const int32_t sx = m_font->m_shadowX, sy = m_font->m_shadowY;
    m_font->SetEffect(0, m_font->m_effectColor[0], m_font->m_effectColor[1], m_font->m_effectColor[2]);
    m_font->SetShadowOffset(2, 2);
    const int h = FontHeight();
    int pen = 0;
    for (int p = 0; p < static_cast<int>(text.size());) {
        const int s = Lead(text[static_cast<size_t>(p)]) && p + 1 < static_cast<int>(text.size()) ? 2 : 1;
        // For example, cursor 0 with clause end 6 and delta start 2 gives a = 0 and b = 6, so
        // bytes 0 to 5 are drawn in swapped colors. Byte a is always highlighted, including when a
        // = b = 0.
        const bool high = p == a || (p >= a && p < b);
        const uint32_t fg = high ? m_compBack : m_compText, bg = high ? m_compText : m_compBack;
        const std::string ch = text.substr(static_cast<size_t>(p), static_cast<size_t>(s));
        SIZE size{0, 0};
        m_font->MeasureString(ch.c_str(), &size, nullptr, nullptr, 0, nullptr);
        // Each character is given at least one pixel so the pen always advances.
        const int advance = m_vertical ? std::max<int>(size.cy, 1) : std::max<int>(size.cx, 1);
        if (m_vertical)
            img.FillRect32XYWH(0, pen, h, advance, 0xFF000000u | bg);
        else
            img.FillRect32XYWH(pen, 0, advance, h, 0xFF000000u | bg);
        m_font->SetTextColor(static_cast<uint8_t>(fg >> 16), static_cast<uint8_t>(fg >> 8), static_cast<uint8_t>(fg));
        m_font->DrawString(&img, m_vertical ? h : pen, m_vertical ? pen : 0, ch.c_str(), nullptr, nullptr);
        pen += advance;
        p += s;
    }
    // The sprite shows only the drawn part, cut at the image size when the string is longer than
    // the image.
    const RECT src = m_vertical ? RECT{0, 0, h, std::min<LONG>(pen, img.GetHeight())}
                                : RECT{0, 0, std::min<LONG>(pen, img.GetWidth()), h};
    if (src.right > src.left && src.bottom > src.top)
        m_compSprite->SetSourceRect(&src);
    RECT all{0, 0, img.GetWidth(), img.GetHeight()};
    m_compSprite->InvalidateLocalRect(&all);
    m_compSprite->SetVisible(true);
    m_font->SetTextColor(savedColor[0], savedColor[1], savedColor[2]);
    m_font->SetEffect(savedEffect, m_font->m_effectColor[0], m_font->m_effectColor[1], m_font->m_effectColor[2]);
    m_font->SetShadowOffset(sx, sy);
}
