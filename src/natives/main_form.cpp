/*
 * Binds the script's main form to the app frame and display. Cursor moves, shapes and visibility
 * go through g_pAppFrame and its input mouse; width and height come from the display's output
 * rectangle, falling back to the configured screen size. Sounds start on channels, and negative
 * event numbers are mapped through m_eventChannels. A hint box is drawn into m_hintImage and shown
 * by m_hintSprite in the target scene's overlay or list, with PreInput moving it after the
 * pointer. m_target, m_targetOwner and m_hintFont are borrowed pointers that ForgetObject clears
 * when those objects go away.
 */
#include "natives/main_form.h"

#include <algorithm>

#include "display/app_frame.h"
#include "display/screen.h"
#include "drawing/draw_list.h"
#include "drawing/glyph_font.h"
#include "drawing/scene.h"
#include "natives/game_app_link.h"
#include "platform/app_config.h"
#include "platform/input_manager.h"
#include "platform/keyboard_device.h"
#include "platform/mouse_device.h"
#include "platform/timer_resolution.h"
#include "sound/sound_manager.h"
#include "winapi/kernel_module.h"

// The single form all of this file's free code uses.
CMainForm g_MainForm;

namespace {
constexpr UINT kShowCursorMessage = 0x9000;
// Priority at which the hint sprite joins its draw list.
constexpr uint32_t kHintPriority = 255;

// Each row holds the code passed to SetCursorShape and the vertical hint offset adopted with it;
// the row index is the form's cursor kind, 0 to 6.
struct CursorKindRow {
    int code;
    int hintY;
};
// Codes 13 and above name the application's cursor resources 107 + code.
constexpr CursorKindRow kCursorKinds[] = {{0, 20}, {13, 24}, {0, 20}, {5, 22}, {3, 9}, {14, 4}, {7, 22}};

// Null when there is no frame, so a non-null result also proves g_pAppFrame is set.
CMouseDevice* FrameMouse() { return g_pAppFrame != nullptr ? g_pAppFrame->GetInput().GetMouse() : nullptr; }
} // namespace

// Unlinks the hint sprite so no list keeps a pointer into the destroyed form.
CMainForm::~CMainForm() { m_hintSprite.DetachFromList(); }

void CMainForm::SetCursorPos(int x, int y)
{
    if (g_pAppFrame != nullptr)
        g_pAppFrame->SetCursorPos(x, y);
}

void CMainForm::GetCursorPos(int* x, int* y)
{
    // Both coordinates read -1 when there is no frame; either out pointer may be null.
    CursorPosition at{-1, -1};
    if (g_pAppFrame != nullptr)
        at = g_pAppFrame->GetCursorPosition();
    if (x != nullptr)
        *x = at.x;
    if (y != nullptr)
        *y = at.y;
}

bool CMainForm::SetCursorKind(int kind)
{
    // Negative kinds would index before the table: ignored like those above it.
    if (kind < 0 || kind >= static_cast<int>(std::size(kCursorKinds)))
        return false;
    // Choosing the current kind again reapplies no shape.
    if (kind == m_cursorKind)
        return true;
    const CursorKindRow& row = kCursorKinds[kind];
    // Without a mouse the kind and hint offset are still recorded. Kind 1 traces to code 13,
    // resource 107 + 13 = 120, and hint offset 24.
    if (CMouseDevice* mouse = FrameMouse())
        mouse->SetCursorShape(row.code, GetModuleHandleA(nullptr), row.code >= 13 ? 107 + row.code : 0);
    m_cursorKind = kind;
    m_hintOffsetY = row.hintY;
    return true;
}

void CMainForm::SetCursorVisible(bool visible)
{
    // g_pAppFrame needs no separate test here because FrameMouse returned non-null.
    if (CMouseDevice* mouse = FrameMouse())
        mouse->SetCursorVisible(visible, g_pAppFrame->GetMainWindow(), kShowCursorMessage);
}

void CMainForm::RestartHintTimer()
{
    StartHover(TimerNow());
}

int CMainForm::GetWidth()
{
    // A positive right edge of the output rectangle is used as the width; otherwise the configured
    // screen width, or 0 with no frame.
    if (g_pDisplay != nullptr && g_pDisplay->GetOutputRect().right > 0)
        return g_pDisplay->GetOutputRect().right;
    return g_pAppFrame != nullptr ? g_pAppFrame->m_options.screenWidth : 0;
}

int CMainForm::GetHeight()
{
    if (g_pDisplay != nullptr && g_pDisplay->GetOutputRect().bottom > 0)
        return g_pDisplay->GetOutputRect().bottom;
    return g_pAppFrame != nullptr ? g_pAppFrame->m_options.screenHeight : 0;
}

// Moves the pointer to the last pixel: on 640 x 480 that is (639, 479).
void CMainForm::ParkPointer() { SetCursorPos(GetWidth() - 1, GetHeight() - 1); }

int CMainForm::PlaySound(const char*, int channel, int, int)
{
    if (m_sound == nullptr)
        return -2;
    // Only -4 to -2 are event numbers, mapped to m_eventChannels[channel + 4]; -3 reads slot 1. An
    // unset slot, -1 or anything below -4 answers -2, as does a missing sound manager. The name
    // and the last two arguments are unused.
    if (channel < 0) {
        if (channel < -4 || channel > -2 || m_eventChannels[channel + 4] < 0)
            return -2;
        channel = m_eventChannels[channel + 4];
    }
    return m_sound->StartChannel(channel, false);
}

bool CMainForm::SetEventChannel(int event, int channel)
{
    if (event < -4 || event > -2)
        return false;
    // Any negative channel is stored as -1, which PlaySound then rejects.
    m_eventChannels[event + 4] = channel < 0 ? -1 : channel;
    return true;
}

int CMainForm::TakeActivatedValue()
{
    // Read and clear: a second call answers -1 until a new value is set.
    const int value = m_result;
    m_result = -1;
    return value;
}

void CMainForm::SetImeOpen(bool open)
{
    if (g_pAppFrame != nullptr)
        g_pAppFrame->SetImeOpen(open);
}

CActionMap* CMainForm::GetActionMap() { return g_pGameApp != nullptr ? g_pGameApp->GetActionMap() : nullptr; }

CInputSource* CMainForm::GetKeyboard()
{
    return g_pAppFrame != nullptr ? g_pAppFrame->GetInput().GetKeyboard() : nullptr;
}

CInputSource* CMainForm::GetMouse() { return FrameMouse(); }

void CMainForm::Reset()
{
    m_result = -1;
    CControlContainer::Reset();
}

void CMainForm::ShowHint(const char* text, int x, int y)
{
    // Nothing is drawn without a font, a target scene or non-empty text.
    if (m_hintFont == nullptr || m_target == nullptr || text == nullptr || *text == '\0')
        return;
    SIZE size{};
    int32_t ox = 0, oy = 0;
    if (m_hintFont->MeasureString(text, &size, &ox, &oy, 1, nullptr) < 1)
        return;
    // The text gets 10 extra pixels each way (frame, 3-pixel padding, 4-pixel shadow): 50 x 12
    // text gives a 60 x 22 box.
    const LONG w = size.cx + 10, h = size.cy + 10;
    if (w > 4096 || h > 4096)
        return;
    // The image is recreated only when its size changes or it has no pixels.
    if (m_hintImage.GetWidth() != w || m_hintImage.GetHeight() != h || m_hintImage.GetBits() == nullptr) {
        m_hintImage.Destroy();
        if (m_hintImage.Create(w, h, 32, 0) != 0)
            return;
    }
    m_hintImage.SetAlphaFlag(true);
    // The fills below cover every pixel but the two 4 x 4 corners the shadow's offset leaves clear.
    m_hintImage.FillRect32XYWH(w - 4, 0, 4, 4, 0);
    m_hintImage.FillRect32XYWH(0, h - 4, 4, 4, 0);
    const RECT inside{1, 1, w - 5, h - 5};
    m_hintImage.FillRect32(0xD0FFFFE1u, &inside);
    constexpr DWORD kFrame = 0xFF445F97u;
    // Frame lines: row 0, row h - 5, column 0 and column w - 5, each w - 4 or h - 4 long; at w =
    // 60 the right line is column 55.
    m_hintImage.FillRect32XYWH(0, 0, w - 4, 1, kFrame);
    m_hintImage.FillRect32XYWH(0, h - 5, w - 4, 1, kFrame);
    m_hintImage.FillRect32XYWH(0, 0, 1, h - 4, kFrame);
    m_hintImage.FillRect32XYWH(w - 5, 0, 1, h - 4, kFrame);
    // The shadow band is offset by its own width: its outer corners stay clear.
    constexpr DWORD kShadow = 0x80000000u;
    m_hintImage.FillRect32XYWH(w - 4, 4, 4, h - 4, kShadow);
    m_hintImage.FillRect32XYWH(4, h - 4, w - 8, 4, kShadow);
    m_hintFont->DrawString(&m_hintImage, 3 + ox, 3 + oy, text, nullptr, nullptr);
    // Insertion happens only when the sprite is not yet in a list or its list is gone; the scene's
    // overlay is preferred to its main list.
    if (!m_hintInList || m_hintSprite.GetOwnerList() == nullptr) {
        CDrawList* list = m_target->GetOverlay() != nullptr ? m_target->GetOverlay() : &m_target->GetList();
        // Detaching first keeps the sprite out of two lists at once.
        m_hintSprite.DetachFromList();
        // On failure m_hintInList stays 0, so the next ShowHint tries again.
        if (list->Insert(&m_hintSprite, kHintPriority, 0) != 0)
            return;
        m_hintInList = 1;
    }
    m_hintSprite.SetImage(&m_hintImage, nullptr, 0, 0);
    m_hintSprite.SetBlendMode(2);
    // Placed before being made visible, so it never appears at its old position.
    PlaceHint(x, y);
    m_hintSprite.SetVisible(true);
}

void CMainForm::PlaceHint(int pointerX, int pointerY)
{
    const int w = m_hintImage.GetWidth(), h = m_hintImage.GetHeight();
    // With offsets 0 and 20 on 640 x 480, a 60 x 22 box at pointer (630, 470) moves left to x 580
    // and flips above the pointer to y 448.
    int x = pointerX + m_hintOffsetX, y = pointerY + m_hintOffsetY;
    if (x + w > GetWidth())
        x = GetWidth() - w;
    if (y + h > GetHeight())
        y = pointerY - h;
    // A box larger than the screen starts at its edge rather than off it.
    m_hintSprite.SetPosition(std::max(x, 0), std::max(y, 0));
}

void CMainForm::OnHideHint() { m_hintSprite.SetVisible(false); }

bool CMainForm::PreInput(uint32_t time, bool*, int x, int y)
{
    // The hint follows the pointer only while it is shown and in a list; the bool pointer is
    // unused and the answer is always true.
    if (IsHintShown() && m_hintInList)
        PlaceHint(x, y);
    for (CControl* control : GetControls())
        if (control->IsVisible() && control->IsEnabled())
            control->Update(time);
    return true;
}

bool CMainForm::DeliverTextInput(CControl* control)
{
    // Only text-input controls receive keys and text.
    if (g_pAppFrame == nullptr || control == nullptr || control->GetType() != kControlTextInput)
        return false;
    // The frame hands keys and text to the field's own handlers.
    struct Target : ITextInputTarget {
        CControl* field;
        explicit Target(CControl* c) : field(c) {}
        uint8_t OnKeyDown(int key) override { return field->OnKeyDown(key) ? 1 : 0; }
        uint8_t OnTextInput(const char* bytes, int count) override { return field->OnTextInput(bytes, count) ? 1 : 0; }
    } target(control);
    // target is a local, so the frame may use it only during this call.
    return g_pAppFrame->DeliverTextInput(&target) != 0;
}

void CMainForm::DetachAndSetTarget(CScene* scene, const void* owner)
{
    m_hintSprite.DetachFromList();
    // Clearing m_hintInList makes the next ShowHint insert into the new scene's list.
    m_hintInList = 0;
    m_target = scene;
    m_targetOwner = owner;
}

void CMainForm::ForgetObject(const void* object)
{
    if (object == nullptr)
        return;
    // Losing either the scene or its owner drops the target and unlinks the hint; losing the font
    // stops further hints.
    if (object == m_target || (m_targetOwner != nullptr && object == m_targetOwner))
        DetachAndSetTarget(nullptr);
    if (object == m_hintFont)
        m_hintFont = nullptr;
}

void ApplyPopupHintSettings()
{
    if (g_pAppConfig != nullptr)
        g_MainForm.SetHintOptions(g_pAppConfig->popupHints != 0, g_pAppConfig->popupHintDelay, 0);
}
