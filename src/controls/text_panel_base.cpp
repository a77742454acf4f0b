/*
 * Decides where a line may break in Shift-JIS text and keeps the list of clickable items that a
 * text panel lays out as it draws. While text is drawn, BeginItem opens an item, AddItemCell and
 * CloseItemCellRun record each run of its text as a rectangle, and EndItem marks the item
 * complete. Only complete items react to the pointer and keys. The panel tracks the hovered item
 * in m_hovered, and SelectItem sets m_locked. The lock stops hit tests, clicks and key navigation
 * until EndItem clears it. Line height, pitch and wrap limit come from the font and item padding,
 * and they switch axes when m_vertical is set.
 */
#include "controls/control_command.h"
#include "controls/control_container.h"
#include "controls/text_panel.h"
#include "drawing/glyph_font.h"
#include "platform/action_map.h"
#include "platform/input_source.h"
#include "winapi/text.h"

#include <cstring>
#include <string>

namespace {

// The break lists, converted to Shift-JIS once. The one-byte line-end list starts with the yen
// sign of the code page (the byte 0x5C).
struct BreakLists {
    // Each list is stored as raw bytes. The single lists are searched byte by byte and the double
    // lists two bytes at a time.
    std::string startSingle, startDouble, smallSingle, smallDouble, endSingle, endDouble;
    BreakLists()
        : startSingle(winapi::Sjis("%),:;]}｡｣ﾞﾟ")),
          startDouble(winapi::Sjis("。，、．：；゛゜ヽヾゝゞ々’”）〕］｝〉》」』】°′″℃￠％‰")),
          smallSingle(winapi::Sjis("!.?､･ｧｨｩｪｫｬｭｮｯｰ")),
          smallDouble(winapi::Sjis("・？！ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ")),
          endSingle(std::string("\\") + winapi::Sjis("$([{｢")),
          endDouble(winapi::Sjis("‘“（〔［｛〈《「『【￥＄￡"))
    {
    }
};

// Built on first use and shared by every later call.
const BreakLists& Lists()
{
    static const BreakLists lists;
    return lists;
}

bool InSingle(const std::string& list, uint8_t ch)
{
    // A zero byte never matches, so 0 can stand for "no character".
    return ch != 0 && list.find(static_cast<char>(ch)) != std::string::npos;
}

bool InDouble(const std::string& list, uint16_t ch)
{
    // Reads the list in byte pairs, with the first byte as the low byte of the code. The bytes
    // 0x81 0x42 give 0x4281, so ch must be packed the same way. A trailing odd byte is ignored.
    for (const char* p = list.c_str(); p[0] && p[1]; p += 2)
        if ((static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8)) == ch)
            return true;
    return false;
}

bool PreviousOpens(uint16_t previous)
{
    // 0 means there is no previous character, which never holds the break.
    if (previous == 0)
        return false;
    // A zero high byte marks a one-byte character, which is checked against the one-byte line-end
    // list.
    if ((previous >> 8) == 0)
        return InSingle(Lists().endSingle, static_cast<uint8_t>(previous));
    return InDouble(Lists().endDouble, previous);
}

} // namespace

// True when the break before ch must not happen. That is the case when the previous character is
// in a line-end list, or when ch is in the line-start list or the small-character list.
bool HoldsLineSingle(uint16_t previous, uint8_t ch)
{
    return PreviousOpens(previous) || InSingle(Lists().startSingle, ch) || InSingle(Lists().smallSingle, ch);
}

bool HoldsLineDouble(uint16_t previous, uint16_t ch)
{
    return PreviousOpens(previous) || InDouble(Lists().startDouble, ch) || InDouble(Lists().smallDouble, ch);
}

// The panel owns its items and deletes them here and in ClearItems.
CTextPanelBase::~CTextPanelBase()
{
    for (CTextPanelItem* item : m_items)
        delete item;
}

int CTextPanelBase::FontHeight(const CGlyphFont* font) const
{
    if (!font)
        return 0;
    // lfHeight may be negative, so its magnitude is taken in 64 bits before narrowing.
    const int64_t h = font->m_logFont.lfHeight;
    return static_cast<int>(h < 0 ? -h : h);
}

const CTextPanelItem* CTextPanelBase::GetItem(int index) const
{
    return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[index] : nullptr;
}

// Hides the hint first if this panel has the container's capture, so no hint outlives its item.
void CTextPanelBase::ClearItems()
{
    CControlContainer* form = GetContainer();
    if (form && form->IsCapture(this))
        form->HideHint();
    m_itemHint.clear();
    for (CTextPanelItem* item : m_items)
        delete item;
    m_items.clear();
    // The count, the open item and the open run are all reset, so the next BeginItem starts at
    // index 0.
    m_itemCount = 0;
    m_itemOpen = 0;
    m_runOpen = 0;
}

int CTextPanelBase::BeginItem(const char* name, int value, const char* command, const char* hint, int32_t* chosen,
                              int32_t* entered, int32_t* left, uint32_t highlight, const char* chooseSound,
                              const char* enterSound, const char* leaveSound, int chooseNumber, int enterNumber,
                              int leaveNumber)
{
    // The hit map holds index + 1 in a byte.
    if (!m_itemsEnabled || m_itemOpen || m_itemCount >= 255)
        return 1;
    // A null name, command or hint is stored as an empty string. SelectItem later treats empty
    // strings as absent.
    auto* item = new CTextPanelItem;
    item->name = name ? name : "";
    item->value = value;
    item->command = command ? command : "";
    item->hint = hint ? hint : "";
    item->chosen = chosen;
    item->entered = entered;
    item->left = left;
    item->highlight = highlight;
    SetEventSound(item->chooseSound, item->chooseNumber, chooseSound, chooseNumber);
    SetEventSound(item->enterSound, item->enterNumber, enterSound, enterNumber);
    SetEventSound(item->leaveSound, item->leaveNumber, leaveSound, leaveNumber);
    m_items.push_back(item);
    ++m_itemCount;
    m_itemOpen = 1;
    // No cell run is open yet, so the first AddItemCell of this item starts a new cell.
    m_runOpen = 0;
    return 0;
}

void CTextPanelBase::AddItemCell()
{
    // Only one run can be open at a time, and only while an item is open.
    if (!m_itemsEnabled || m_runOpen || !m_itemOpen || m_items.empty())
        return;
    // Width and height stay 0 until CloseItemCellRun measures how far the cursor moved. The origin
    // is the cursor minus the item's left and top padding.
    CTextPanelItem::Cell cell{ClampToInt32(static_cast<int64_t>(m_cursorX) - m_itemL),
                              ClampToInt32(static_cast<int64_t>(m_cursorY) - m_itemT), 0, 0};
    // In vertical text the cell starts one line height plus one pixel to the left of the cursor
    // column.
    if (m_vertical)
        cell.x = ClampToInt32(static_cast<int64_t>(cell.x) - 1 - m_lineHeight);
    m_items.back()->cells.push_back(cell);
    m_runOpen = 1;
}

void CTextPanelBase::CloseItemCellRun()
{
    if (!m_runOpen)
        return;
    m_runOpen = 0;
    if (m_items.empty() || m_items.back()->cells.empty())
        return;
    CTextPanelItem::Cell& cell = m_items.back()->cells.back();
    // An italic font adds a quarter of its height for the slant. A 20-pixel italic font adds 5.
    const int italic = (m_font && m_font->m_logFont.lfItalic) ? FontHeight(m_font) / 4 : 0;
    int64_t along;
    if (m_vertical) {
        cell.width = m_linePitch;
        along = static_cast<int64_t>(m_cursorY) - cell.y + italic;
        // A run that did not advance gets zero length. Otherwise the far padding is added, so a
        // horizontal run from x 10 to cursor 70 in that italic font is 65 + m_itemR wide.
        cell.height = along < 1 ? 0 : ClampToInt32(along + m_itemB);
    } else {
        cell.height = m_linePitch;
        along = static_cast<int64_t>(m_cursorX) - cell.x + italic;
        cell.width = along < 1 ? 0 : ClampToInt32(along + m_itemR);
    }
    MarkItemArea(cell.x, cell.y, cell.width, cell.height);
}

void CTextPanelBase::EndItem()
{
    if (!m_itemOpen)
        return;
    // The last run is closed first so its size is known before the item counts as complete.
    CloseItemCellRun();
    m_itemOpen = 0;
    if (!m_items.empty())
        m_items.back()->complete = 1;
    RememberPointer();
    // OnMouseInput will not select while m_suppressed is set. EndItem also clears the lock that
    // SelectItem set.
    m_suppressed = 1;
    m_locked = 0;
}

void CTextPanelBase::UpdateLineMetrics()
{
    if (!m_font)
        return;
    m_lineHeight = FontHeight(m_font);
    // In horizontal text with ruby reserved, the line grows by the ruby gap and the ruby font
    // height. A 24-pixel font with 12-pixel ruby and a gap of 2 gives 38.
    if (!m_vertical && m_rubyReserve && m_rubyFont)
        m_lineHeight = ClampToInt32(static_cast<int64_t>(m_lineHeight) + m_rubyGap + FontHeight(m_rubyFont));
    if (m_lineHeight < m_minLineHeight)
        m_lineHeight = m_minLineHeight;
    // The pitch adds item padding across the line: left and right in vertical text, top and bottom
    // otherwise. With 3 and 3 the 38-pixel line has a pitch of 44.
    m_linePitch = ClampToInt32(
        static_cast<int64_t>(m_lineHeight) +
        (m_vertical ? static_cast<int64_t>(m_itemL) + m_itemR : static_cast<int64_t>(m_itemT) + m_itemB));
}

int CTextPanelBase::GetCursorBaseOffset() const
{
    // A horizontal line's base sits at the bottom of the line below the top padding. A vertical
    // column's base sits at its centre: with line height 24 and m_itemL 2 the offset is 14.
    return ClampToInt32(m_vertical ? (static_cast<int64_t>(m_lineHeight) >> 1) + m_itemL
                                   : static_cast<int64_t>(m_itemT) + m_lineHeight);
}

int CTextPanelBase::GetCursorMarginOffsetX() const
{
    return ClampToInt32(m_vertical ? static_cast<int64_t>(m_itemR) - m_linePitch
                                   : -static_cast<int64_t>(m_itemL));
}

int CTextPanelBase::GetCursorMarginOffsetY() const
{
    return ClampToInt32(m_vertical ? static_cast<int64_t>(m_itemR) - m_linePitch
                                   : -static_cast<int64_t>(m_itemT));
}

void CTextPanelBase::ComputeWrapLimit()
{
    // m_wrapReserve font heights are kept free at the end of each line.
    const int64_t reserve = static_cast<int64_t>(m_wrapReserve) * FontHeight(m_font);
    // The limit runs along the line direction. Width 640, a reserve of one 24-pixel font and a
    // right margin of 16 give 600.
    const int64_t limit = m_vertical ? m_height - reserve - m_marginB : m_width - reserve - m_marginR;
    m_wrapLimit = ClampToInt32(limit);
}

void CTextPanelBase::UpdateLayout()
{
    // Without a font the previous wrap limit is kept.
    if (m_font)
        ComputeWrapLimit();
}

bool CTextPanelBase::NewLineForWrap()
{
    // True only when NewLine succeeded and automatic wrapping is on.
    return NewLine() ? m_autoWrap != 0 : false;
}

void CTextPanelBase::SetIndentHere()
{
    // The indent is measured from the leading margin along the line direction.
    m_indent = ClampToInt32(m_vertical ? static_cast<int64_t>(m_cursorY) - m_marginT
                                       : static_cast<int64_t>(m_cursorX) - m_marginL);
}

int CTextPanelBase::SetRubyText(const char* text)
{
    // Ruby is refused, and the text ignored, when no ruby font is set.
    if (!m_rubyFont)
        return 0;
    m_ruby = text;
    return 1;
}

void CTextPanelBase::DrawAlignedText(const char* text, int alignment)
{
    if (!m_font || !text)
        return;
    SIZE size{0, 0};
    m_font->MeasureString(text, &size, nullptr, nullptr, 0, nullptr);
    RECT box;
    // The measured box is passed through the font's rotation so a turned font is aligned by the
    // space it really covers.
    RotateRectToQuad(m_font, &box, 0, 0, size.cx, size.cy);
    // Turned off the axes, a text far in both directions has a box wider than the int range.
    const int64_t boxW = int64_t{box.right} - box.left, boxH = int64_t{box.bottom} - box.top;
    // The room is the panel minus its margins plus item padding on both sides, in 64 bits.
    const int64_t roomW = static_cast<int64_t>(m_width) - m_marginL - m_marginR + m_itemL + m_itemR;
    const int64_t roomH = static_cast<int64_t>(m_height) - m_marginT - m_marginB + m_itemT + m_itemB;
    // The axis that an alignment does not set stays -1 when passed to DrawTextAt.
    int64_t x = -1, y = -1;
    if (!m_vertical) {
        switch (alignment) {
        // Alignment 0 centres on both axes, 1 centres along the line, 2 starts at 0 and 3 puts the
        // text flush with the far end. Room 600 and box 200 give x 200 for 0 or 1 and x 400 for 3.
        // Any other value draws nothing.
        case 0: x = (roomW - boxW) / 2; y = (roomH - boxH) / 2; break;
        case 1: x = (roomW - boxW) / 2; break;
        case 2: x = 0; break;
        case 3: x = roomW - boxW; break;
        default: return;
        }
    } else {
        switch (alignment) {
        case 0:
            y = (roomH - boxH) / 2;
            // In vertical text, full centring also shifts x by the right padding and the box's
            // left edge, plus one pixel.
            x = (roomW - boxW) / 2 - m_itemR - box.left + 1;
            break;
        case 1: y = (roomH - boxH) / 2; break;
        case 2: y = 0; break;
        case 3: y = roomH - boxH; break;
        default: return;
        }
    }
    DrawTextAt(text, ClampToInt32(x), ClampToInt32(y), true);
}

void CTextPanelBase::DrawSpacedText(const char* text, int left, int top, int right, int bottom)
{
    // Empty text and an empty or inverted rectangle draw nothing.
    if (!m_font || !text || !*text || right <= left || bottom <= top)
        return;
    const int64_t roomW = static_cast<int64_t>(right) - left + m_itemL + m_itemR;
    const int64_t roomH = static_cast<int64_t>(bottom) - top + m_itemT + m_itemB;
    SIZE size{0, 0};
    int32_t count = 0;
    m_font->MeasureString(text, &size, nullptr, nullptr, 0, &count);
    RECT box;
    RotateRectToQuad(m_font, &box, 0, 0, size.cx, size.cy);
    const int64_t textW = int64_t{box.right} - box.left, textH = int64_t{box.bottom} - box.top;
    // n counts characters, while the box covers all of them. The free length is what is left along
    // the line.
    const int64_t n = CountChars(text);
    const int64_t free = m_vertical ? roomH - textH : roomW - textW;
    // The cursor is centred across the line and starts at the rectangle's leading edge.
    if (m_vertical)
        SetTextCursor(ClampToInt32(((roomW - textW) >> 1) - m_itemR + 1), top);
    else
        SetTextCursor(left, ClampToInt32((roomH - textH) >> 1));
    // An open item receives one cell for the whole spaced run.
    if (m_itemOpen)
        AddItemCell();
    // Free space is split into n + 1 equal gaps, and half of the remainder goes before the first
    // character. With free 103 and 4 characters, step is 20 and half is 1.
    const int64_t step = free / (n + 1);
    const int64_t half = (free % (n + 1)) / 2;
    auto move = [this](int64_t by) {
        if (m_vertical)
            m_cursorY = ClampToInt32(m_cursorY + by);
        else
            m_cursorX = ClampToInt32(m_cursorX + by);
    };
    move(half);
    const char* p = text;
    while (*p) {
        move(step);
        // DrawNextChar returning 1 ends drawing early, and the trailing gap is still added.
        if (DrawNextChar(&p) == 1)
            break;
    }
    // The last gap takes the other half of the remainder. With the numbers above, the cursor moves
    // 1 + 4 × 20 + 21 = 102 in total.
    move(half + step);
}

int CTextPanelBase::CompleteItemCount() const
{
    // The item still being built is the last one and is not yet selectable.
    return m_itemCount - (m_itemOpen ? 1 : 0);
}

void CTextPanelBase::LeaveHovered()
{
    if (m_hovered >= 0)
        OnItemLeave(m_hovered);
    m_hovered = -1;
}

bool CTextPanelBase::OnItemEnter(int index)
{
    // Incomplete or out-of-range items are refused. The caller then leaves m_hovered unchanged.
    const CTextPanelItem* c = GetItem(index);
    if (!c || !c->complete)
        return false;
    CTextPanelItem* item = m_items[index];
    // The script's entered and left variables are set to opposite values, and OnItemLeave reverses
    // them.
    if (item->entered)
        *item->entered = 1;
    if (item->left)
        *item->left = 0;
    // The item's enter sound plays, or the default when none was set.
    PlayEventSound(GetContainer(), item->enterSound, item->enterNumber, kSoundDefaultEnter);
    m_itemHint = item->hint;
    ShowItemHighlight(index, true);
    return true;
}

void CTextPanelBase::OnItemLeave(int index)
{
    CTextPanelItem* item = index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[index] : nullptr;
    if (!item)
        return;
    if (item->entered)
        *item->entered = 0;
    if (item->left)
        *item->left = 1;
    PlayEventSound(GetContainer(), item->leaveSound, item->leaveNumber, kSoundDefaultLeave);
    m_itemHint.clear();
    ShowItemHighlight(m_hovered, false);
}

bool CTextPanelBase::SelectItem(int index)
{
    const CTextPanelItem* c = GetItem(index);
    if (!c || !c->complete)
        return false;
    CTextPanelItem* item = m_items[index];
    CControlContainer* form = GetContainer();
    // A non-negative user value becomes a base: a user value of 100 and item 2 give the container
    // result 102.
    if (form && GetUserValue() >= 0)
        form->SetResult(ClampToInt32(int64_t{GetUserValue()} + index));
    // Locking stops later hovering, clicking and key navigation until EndItem clears it.
    m_locked = 1;
    PlayEventSound(form, item->chooseSound, item->chooseNumber, kSoundDefaultActivate);
    if (item->chosen)
        *item->chosen = 1;
    // A command goes out only if the item has a command, a name or a value other than -1. Empty
    // strings are passed as null.
    if (form && (!item->command.empty() || !item->name.empty() || item->value != -1))
        form->OnButtonCommand(item->command.empty() ? nullptr : item->command.c_str(),
                              item->name.empty() ? nullptr : item->name.c_str(), item->value);
    return true;
}

void CTextPanelBase::FocusItem(int index)
{
    const CTextPanelItem* item = GetItem(index);
    if (!item || !item->complete)
        return;
    CControlContainer* form = GetContainer();
    const int mode = form ? form->GetFocusPointerMode() : 0;
    // In pointer mode 1, focusing only moves the pointer to the centre of the item's first cell in
    // container coordinates. Hovering then follows from the moved pointer.
    if (mode == 1) {
        if (!item->cells.empty()) {
            const CTextPanelItem::Cell& c = item->cells.front();
            form->SetCursorPos(AddClamped(GetX(), int64_t{c.x} + c.width / 2),
                               AddClamped(GetY(), int64_t{c.y} + c.height / 2));
        }
        return;
    }
    // The container releases its capture before the hover changes.
    if (form)
        form->ReleaseCapture();
    // Mode 2 dismisses the hint of any hovered item before leaving it.
    if (mode == 2 && m_hovered >= 0) {
        DismissHint();
        LeaveHovered();
    }
    if (m_hovered >= 0 && m_hovered != index)
        LeaveHovered();
    // m_hovered changes only if the item accepted the enter.
    if (OnItemEnter(index))
        m_hovered = index;
    // In mode 2 the pointer is parked afterwards. form is non-null here because mode 2 came from
    // it.
    if (mode == 2)
        form->ParkPointer();
}

bool CTextPanelBase::HitTest(int x, int y)
{
    // The frame is tested first so it stays draggable even when the panel is locked.
    if (PointerOnFrame(x, y))
        return true;
    if (m_locked)
        return false;
    EndSuppressionAwayFrom(x, y);
    // The point is made relative to the panel before the item lookup.
    const CTextPanelItem* it =
        GetItem(ItemAt(ClampToInt32(int64_t{x} - GetX()), ClampToInt32(int64_t{y} - GetY())));
    if (!it || !it->complete)
        return false;
    // Cursor kind 1 is shown only over a complete item.
    if (CControlContainer* form = GetContainer())
        form->SetCursorKind(1);
    return true;
}

void CTextPanelBase::OnMouseMove(int x, int y)
{
    if (IgnoresMove(x, y))
        return;
    // Incomplete items count as no item, so the pointer leaves the previous one.
    int item = ItemAt(x, y);
    const CTextPanelItem* it = GetItem(item);
    if (!it || !it->complete)
        item = -1;
    // Staying on the same item fires no events.
    if (item == m_hovered)
        return;
    if (m_hovered >= 0) {
        DismissHint();
        LeaveHovered();
    }
    if (item >= 0 && OnItemEnter(item))
        m_hovered = item;
}

bool CTextPanelBase::OnMouseInput(int x, int y, CInputSource* mouse)
{
    if (!mouse || !mouse->IsPushed(0))
        return false;
    // A push selects the hovered item unless the panel is locked or suppressed. Otherwise it may
    // start a frame drag. The comma expression always returns true after selecting.
    if (!m_locked && !m_suppressed && m_hovered >= 0)
        return SelectItem(m_hovered), true;
    return StartFrameDrag(x, y);
}

void CTextPanelBase::OnSetFocus(CControl*, bool forward)
{
    const int complete = CompleteItemCount();
    // Focus lands on the first complete item going forward and the last going backward.
    if (complete > 0 && !m_locked) {
        FocusItem(forward ? 0 : complete - 1);
        return;
    }
    CControlContainer* form = GetContainer();
    if (!form)
        return;
    // With nothing to focus, focus is passed on, and a successful move clears this panel's focus.
    const int moved = forward ? form->FocusNext() : form->FocusPrevious();
    if (moved != 0)
        form->SetFocus(nullptr);
}

void CTextPanelBase::OnKillFocus(CControl*)
{
    m_dragging = 0;
    // A locked panel keeps its hovered item.
    if (!m_locked)
        LeaveHovered();
    CControlContainer* form = GetContainer();
    if (form && form->GetCursorKind() != 0)
        form->SetCursorKind(0);
}

bool CTextPanelBase::OnKeyInput(CActionMap* actions)
{
    const int complete = CompleteItemCount();
    CControlContainer* form = GetContainer();
    if (complete <= 0 || m_locked || !form)
        return false;
    // Direction 1 steps to the previous item and 2 to the next.
    const int direction = form->GetNavigationDirection(actions);
    if (direction == 1) {
        // At the first item, the item list wraps to the last one only when the container's
        // FocusPrevious returns non-zero. Moving forward past the last item works the same way
        // with FocusNext.
        if (m_hovered > 0)
            FocusItem(m_hovered - 1);
        else if (form->FocusPrevious() != 0)
            FocusItem(complete - 1);
        return true;
    }
    if (direction == 2) {
        if (m_hovered >= 0 && m_hovered + 1 < complete)
            FocusItem(m_hovered + 1);
        else if (form->FocusNext() != 0)
            FocusItem(0);
        return true;
    }
    // The decide action chooses the hovered item.
    if (m_hovered >= 0 && actions && actions->IsPushed(kActionDecide))
        return SelectItem(m_hovered);
    return false;
}
