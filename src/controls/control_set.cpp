/*
 * Owns the controls a script creates, frees them, and builds each kind with the set's current
 * settings. The settings include the colors, page actions, text input options and the id stamped
 * on each new control. Every Add call goes through Make, which allocates the control, runs that
 * kind's setup and creation, and keeps the control only when creation returns 0. The set also
 * holds at most one IME indicator, which it attaches to every text input and detaches from all of
 * them before freeing it.
 */
#include "controls/control_set.h"

#include "controls/button_control.h"
#include "controls/image_button.h"
#include "controls/image_map.h"
#include "controls/ime_indicator.h"
#include "controls/list_layer.h"
#include "controls/rectangle_control.h"
#include "controls/scroll_control.h"
#include "controls/text_input.h"
#include "controls/text_layer.h"
#include "controls/text_panel.h"
#include "controls/toggle_button.h"
#include "drawing/scene.h"

#include <new>

CControlSet::~CControlSet()
{
    // The controls are freed first, so releasing the indicator then finds no text input left to
    // detach.
    DeleteAll();
    ReleaseImeIndicator();
}

void CControlSet::SetScene(CScene* scene)
{
    m_scene = scene;
    // A null scene clears the cached list and overlay, and CreateImeIndicator then answers 1.
    m_list = scene ? &scene->GetList() : nullptr;
    m_overlay = scene ? scene->GetOverlay() : nullptr;
}

void CControlSet::DeleteAll()
{
    for (CControl* control : m_controls)
        delete control;
    m_controls.clear();
}

void CControlSet::RemoveById(int id, bool invert)
{
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        // invert false removes every control with this id; invert true removes every control whose
        // id differs. With ids 1, 3, 3 and id 3, false leaves the 1 and true leaves the two 3s.
        if (((*it)->GetId() == id) != invert) {
            delete *it;
            it = m_controls.erase(it);
        } else {
            ++it;
        }
    }
}

// 1 null; 2 not made by this set; 0 freed and dropped. A control from elsewhere is left alone.
int CControlSet::RemoveControl(CControl* control)
{
    if (!control)
        return 1;
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it)
        if (*it == control) {
            delete control;
            m_controls.erase(it);
            return 0;
        }
    return 2;
}

template <class T, class Create> int CControlSet::Make(T** out, Create create)
{
    *out = nullptr;
    auto* control = new (std::nothrow) T;
    if (!control)
        return -2;
    // A non-zero answer from creation frees the half-made control and is passed back unchanged. -2
    // marks a failed allocation.
    const int result = create(*control);
    if (result != 0) {
        delete control;
        return result;
    }
    m_controls.push_back(control);
    *out = control;
    return 0;
}

int CControlSet::AddButtonControl(CButtonControl** out, int x, int y, int width, int height, bool hasDisabledFrame,
                                  const char* label, CGlyphFont* font, int priority)
{
    // The set's two button colors are applied before creation, so the drawn faces use the colors
    // current at this call.
    return Make(out, [&](CButtonControl& c) {
        c.SetFaceColor(buttonColor1);
        c.SetHighlightColor(buttonColor2);
        return c.CreateDrawn(Target(), priority, label, font, x, y, width, height, hasDisabledFrame,
                             currentId);
    });
}

int CControlSet::AddButtonControlB(CButtonControl** out, int x, int y, const char* file, bool hasDisabledFrame,
                                   bool hasPressedFrame, int blendMode, int alpha, int firstTransparency,
                                   int secondTransparency, int priority)
{
    return Make(out, [&](CButtonControl& c) {
        return c.CreateFromFile(Target(), priority, file, hasDisabledFrame, hasPressedFrame, x, y, blendMode,
                                alpha, firstTransparency, secondTransparency, currentId);
    });
}

int CControlSet::AddButtonControlC(CButtonControl** out, int x, int y, CImage* image, bool hasDisabledFrame,
                                   bool hasPressedFrame, int blendMode, int alpha, int priority)
{
    return Make(out, [&](CButtonControl& c) {
        return c.CreateFromImage(Target(), priority, image, hasDisabledFrame, hasPressedFrame, x, y,
                                 blendMode, alpha, currentId);
    });
}

int CControlSet::AddControlType1(CToggleButton** out, int x, int y, const char* file, int kind, bool hasDisabledFrames,
                                 CToggleButton* leader, int blendMode, int alpha, int firstTransparency,
                                 int secondTransparency, int priority)
{
    return Make(out, [&](CToggleButton& c) {
        return c.CreateFromFile(Target(), priority, nullptr, file, kind, hasDisabledFrames, leader, x, y,
                                blendMode, alpha, firstTransparency, secondTransparency, currentId);
    });
}

int CControlSet::AddControlType1B(CToggleButton** out, int x, int y, CImage* image, int kind, bool hasDisabledFrames,
                                  CToggleButton* leader, int blendMode, int alpha, int priority)
{
    return Make(out, [&](CToggleButton& c) {
        return c.CreateFromImage(Target(), priority, nullptr, image, kind, hasDisabledFrames, leader, x, y,
                                 blendMode, alpha, currentId);
    });
}

int CControlSet::AddControlType2(CControlType2** out, int x, int y, int width, int height, uint32_t normal,
                                 uint32_t highlight, uint32_t pressed, int priority)
{
    return Make(out, [&](CControlType2& c) {
        return c.Create(Target(), priority, x, y, width, height, normal, highlight, pressed, currentId);
    });
}

void CControlSet::FinishScroll(CScrollControl* scroll)
{
    scroll->SetPageActions(pageBackAction, pageForwardAction);
    scroll->SetClickMode(trackClickMode);
    scroll->SetStep(scrollStep);
}

int CControlSet::AddScrollControl(CScrollControl** out, int x, int y, bool vertical, int thickness,
                                  uint32_t baseColor, uint32_t trackColor, uint32_t highlightTint,
                                  uint32_t pressedTint, uint32_t arrowColor, int priority)
{
    // The page actions, click mode and step are applied only after a successful creation, since
    // *out is null on failure.
    const int result = Make(out, [&](CScrollControl& c) {
        return c.Create(Target(), priority, x, y, vertical, thickness, baseColor, trackColor, highlightTint,
                        pressedTint, arrowColor, currentId);
    });
    if (result == 0)
        FinishScroll(*out);
    return result;
}

int CControlSet::AddScrollControlB(CScrollControl** out, int x, int y, int thumbX, int thumbY, const char* thumbFile,
                                   int thumbCap1, int thumbCap2, const char* trackFile, int trackCap1, int trackCap2,
                                   const char* arrow1File, const char* arrow2File, bool fourCells, bool vertical,
                                   int blendMode, int alpha, int keyA, int keyB, int priority)
{
    const int result = Make(out, [&](CScrollControl& c) {
        return c.CreateFromFile(Target(), priority, x, y, thumbX, thumbY, thumbFile, thumbCap1, thumbCap2,
                                trackFile, trackCap1, trackCap2, arrow1File, arrow2File, fourCells, vertical,
                                blendMode, alpha, keyA, keyB, currentId);
    });
    if (result == 0)
        FinishScroll(*out);
    return result;
}

int CControlSet::AddTextPanel(CTextPanel** out, int x, int y, int width, int height, CGlyphFont* font,
                              CGlyphFont* ruby, uint8_t maskChoice, uint32_t color, uint8_t alpha, int priority)
{
    return Make(out, [&](CTextPanel& c) {
        // All three zero leaves the panel's own background and makes no call.
        if (maskChoice || color || alpha)
            c.SetBackgroundColor(maskChoice, color, alpha, true);
        return c.Create(Target(), priority, width, height, x, y, font, ruby, currentId);
    });
}

int CControlSet::AddTextLayer(CTextLayer** out, int x, int y, int cellWidth, int cellHeight, int spacing,
                              CGlyphFont* font, int priority)
{
    return Make(out, [&](CTextLayer& c) {
        return c.Create(Target(), priority, x, y, cellWidth, cellHeight, spacing, font, currentId);
    });
}

int CControlSet::AddImageButton(CButton** out, int x, int y, int width, int height, int hotX, int hotY,
                                bool pointerEnabled, bool activatable)
{
    // This kind and the image map are created without the scene target.
    return Make(out, [&](CButton& c) {
        return c.Create(x, y, width, height, hotX, hotY, pointerEnabled, activatable, currentId);
    });
}

int CControlSet::AddListLayer(CListLayer** out, CFont* font, int height, int width, int x, int y,
                              const char* thumbFile, int thumbCap1, int thumbCap2, int barLength, int barX, int barY,
                              int blendMode, const char* iconFile, int lineGap, int priority)
{
    const int result = Make(out, [&](CListLayer& c) {
        // Colors and the new-row attribute are set before creation. After creation the list and
        // its own scroll bar both take the page actions, and the bar takes the click mode.
        c.SetColors(listColor1, listColor2, listColor3);
        c.SetNewRowAttribute(listNewRowAttribute);
        return c.Create(Target(), priority, font, height, width, x, y, thumbFile, thumbCap1, thumbCap2,
                        barLength, barX, barY, blendMode, iconFile, lineGap, currentId);
    });
    if (result == 0) {
        CListLayer* list = *out;
        list->SetPageActions(pageBackAction, pageForwardAction);
        list->GetScrollBar().SetPageActions(pageBackAction, pageForwardAction);
        list->GetScrollBar().SetClickMode(trackClickMode);
    }
    return result;
}

int CControlSet::AddControlType10(CImageMap** out, const char* mapFile, int regionCount, int x, int y, bool clickable)
{
    return Make(out,
                [&](CImageMap& c) { return c.Create(mapFile, regionCount, x, y, clickable, currentId); });
}

// Runs before creation, so the length limit, colors and composition style are in place while the
// input is built.
void CControlSet::PrepareTextInput(CTextInput* input)
{
    input->SetMaxLength(textInputMaxLength);
    input->SetColors(textInputBackground, textInputColor);
    input->SetCompositionStyle(compositionLength, compositionText, compositionBackground);
}

// Runs after creation. With no indicator yet, a later CreateImeIndicator attaches it.
void CControlSet::FinishTextInput(CTextInput* input)
{
    if (m_indicator)
        input->SetImeIndicator(m_indicator);
    input->SetOpenImeOnFocus(textInputFlag != 0);
}

int CControlSet::AddTextInput(CTextInput** out, int x, int y, CGlyphFont* font, int width, int margin, bool border,
                              int priority)
{
    const int result = Make(out, [&](CTextInput& c) {
        PrepareTextInput(&c);
        return c.CreateSingleLine(Target(), priority, textInputTimers, textInputIme, font, width, nullptr, 0,
                                  x, y, margin, border, currentId);
    });
    if (result == 0)
        FinishTextInput(*out);
    return result;
}

int CControlSet::AddTextInputB(CTextInput** out, int x, int y, CGlyphFont* font, int lines, int width, int margin,
                               int lineSpacing, bool border, int priority)
{
    const int result = Make(out, [&](CTextInput& c) {
        PrepareTextInput(&c);
        return c.CreateMultiLine(Target(), priority, textInputTimers, textInputIme, font, lines, width,
                                 nullptr, 0, x, y, margin, lineSpacing, border, currentId);
    });
    if (result == 0)
        FinishTextInput(*out);
    return result;
}

int CControlSet::CreateImeIndicator(CGlyphFont* font, int x, int y)
{
    if (!m_list)
        return 1;
    // The same font only moves the existing indicator. Another font replaces it, and the old one
    // is detached from every text input first.
    if (m_indicator && m_indicator->GetFont() == font) {
        m_indicator->SetPosition(x, y);
        return 0;
    }
    ReleaseImeIndicator();
    m_indicator = new (std::nothrow) CImeIndicator;
    if (!m_indicator)
        return -2;
    const int result = m_indicator->Create(Target(), textInputIme, font, x, y, true, currentId);
    // A failed creation frees the new indicator and leaves the set with none.
    if (result != 0) {
        ReleaseImeIndicator();
        return result;
    }
    // Attaching it to every text input makes inputs created before the indicator use it too.
    for (CControl* control : m_controls)
        if (control->GetType() == kControlTextInput)
            static_cast<CTextInput*>(control)->SetImeIndicator(m_indicator);
    return 0;
}

void CControlSet::ReleaseImeIndicator()
{
    if (!m_indicator)
        return;
    // Each text input is detached before the indicator is freed, so none keeps a pointer to it.
    for (CControl* control : m_controls)
        if (control->GetType() == kControlTextInput)
            static_cast<CTextInput*>(control)->SetImeIndicator(nullptr);
    delete m_indicator;
    m_indicator = nullptr;
}
