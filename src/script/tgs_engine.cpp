// The scenario engine over the decoder: construction, set-up and start-up, the scene's clearing,
// the display settings, the waits and the message side of the frame.
#include <algorithm>
#include <cstring>

#include "controls/control.h"
#include "controls/control_container.h"
#include "controls/control_set.h"
#include "controls/parts_file_b.h"
#include "controls/text_layer.h"
#include "controls/text_panel.h"
#include "display/surface_sprite.h"
#include "drawing/draw_list.h"
#include "drawing/glyph_font.h"
#include "drawing/installed_font_list.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/layer_effect.h"
#include "files/file_stream.h"
#include "platform/app_config.h"
#include "raster/image.h"
#include "script/message_window.h"
#include "sound/sound_player.h"
#include "script/tgs_frame.h"
#include "script/tgs_host_link.h"
#include "script/script_transfer.h"
#include "winapi/text.h"

namespace {

// Holds the engine's frame-level work for the scenario engine. CreateMessageWindow must run first:
// it fixes the canvas, fonts and background table and sets the set-up flag that StartScenario and
// ClearScene check. StartScenario builds the message, name and choice windows and the system-menu
// bar and items once, then resets or restores the per-run state. The waits (timer, page, choice,
// fade) all turn on StepFrame and measure time with Clock, which leaves out the spans between
// BeginPause and EndPause. HandleWindowMenu turns menu actions into saves, loads, dialogs and mode
// switches, and its return value tells the waits whether to go on, end, or give up because a load
// replaced the scene.
constexpr uint32_t kWhite = 0xFFFFFF;

// Returns the global configuration when one is installed; otherwise it returns a copy filled by
// SetAppConfigDefaults, built once on the first call that finds no global.
const AppConfig& Config()
{
    static AppConfig defaults = [] {
        AppConfig c{};
        SetAppConfigDefaults(&c);
        return c;
    }();
    return g_pAppConfig != nullptr ? *g_pAppConfig : defaults;
}

std::string Sjis(const char* utf8)
{
    return winapi::Utf8ToSjis(utf8);
}

// strnlen bounds the copy to the array, so a face name that fills the whole array without a
// terminator is still read only within it.
std::string SettingsFace()
{
    const AppConfig& c = Config();
    return std::string(c.faceName, strnlen(c.faceName, sizeof c.faceName));
}

// Splits a 0xRRGGBB value into its three bytes, for example 0xFFEB00 into 255, 235 and 0.
void SetColour(CGlyphFont* font, uint32_t rgb)
{
    if (font != nullptr)
        font->SetTextColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

// The frame pictures PREFIX + B (decoration), A and G (masks) that exist; the size of the first
// found. A missing picture is left out, so a window with none is frameless.
struct FramePictures {
    std::string names[3];
    bool found[3] = {};
    bool Any() const { return found[0] || found[1] || found[2]; }
    const char* Name(int i) const { return found[i] ? names[i].c_str() : nullptr; }
    void Load(CTextPanel& panel) const
    {
        if (Any())
            panel.LoadFrameImages(Name(0), Name(1), Name(2), true);
    }
};

// The size is written only from the first picture that loads, so the caller's default stays when
// none load. For example, the prefix SYS/MS_FRM_ probes SYS/MS_FRM_B.ELG, SYS/MS_FRM_A.ELG and
// SYS/MS_FRM_G.ELG in that order.
FramePictures FindFramePictures(const char* prefix, SIZE* size)
{
    FramePictures f;
    const char* letters[3] = {"B", "A", "G"};
    bool sized = false;
    for (int i = 0; i < 3; ++i) {
        f.names[i] = std::string(prefix) + letters[i] + ".ELG";
        CImage probe;
        // A picture counts as found only when the load returns 0 and also yields pixel bits.
        f.found[i] = probe.LoadWithPalette(f.names[i].c_str(), nullptr, 0, 0) == 0 && probe.GetBits() != nullptr;
        if (f.found[i] && !sized) {
            *size = SIZE{probe.GetWidth(), probe.GetHeight()};
            sized = true;
        }
    }
    return f;
}

// Menu-command numbers of the window commands.
struct MenuCommandRow {
    int command;
    uint32_t windowCommand; // 0: the Yes/No request
};
// RunMenuCommand scans these rows for the matching command. A zero window command posts the
// question held in m_questionText instead of a window command.
constexpr MenuCommandRow kMenuCommands[] = {{3, 40007}, {4, 40008}, {7, 0}, {8, 40005}, {11, 40002}};

// Window-menu commands by index of actions 6-17 (18 and 19: nothing).
constexpr int kActionCommands[] = {6, 3, 4, 0, 1, 9, 10, 8, 7, 5, 2, 11};

} // namespace

// Returns null when the load fails or produces no pixels, so callers can test the pointer alone.
std::unique_ptr<CImage> CTgsFrame::LoadPicture(const char* name)
{
    auto image = std::make_unique<CImage>();
    if (image->Load(name, nullptr, 0, 0) != 0 || image->GetBits() == nullptr)
        return nullptr;
    return image;
}

// The link is stored before the handlers and members are set up, since Clock and StepFrame read
// it.
CTgsFrame::CTgsFrame(CSobRuntime& host, CTgsHostLink* link) : CTgsFrame(host)
{
    m_link = link;
    AddHandlers();
    InitMembers();
}

void CTgsFrame::InitMembers()
{
    m_ruleNumber = -1;
    InitLayers();
    const uint8_t pages = Config().historyPages;
    // The log holds one entry more than the configured page count, for example 20 pages give 21
    // entries. Zero pages gives capacity 0, and FlushText then logs nothing.
    m_textLog.SetCapacity(pages == 0 ? 0 : pages + 1);
}

// Subtracting the paused total makes every wait ignore the time spent in the backlog or the system
// menu. Unsigned arithmetic keeps the result right across a wrap of Now.
uint32_t CTgsFrame::Clock()
{
    return m_link != nullptr ? m_link->Now() - m_pausedTotal : 0;
}

int CTgsFrame::StepFrame()
{
    // A loaded state replaced the scene: every wait ends until the scenario resumes.
    if (m_link == nullptr || m_stateReplaced != 0)
        return 0;
    const int r = m_link->StepFrame();
    // Checked again after the link's frame, because a load handled during that frame can replace
    // the state. The window update is then skipped.
    if (m_stateReplaced != 0)
        return 0;
    if (m_messageWindow)
        m_messageWindow->Update(Clock());
    return r;
}

int CTgsFrame::LoadBackgroundTable(const char* name)
{
    // The table is cleared first, so a missing or unreadable file leaves it empty and the call
    // returns 1.
    m_bgTable.clear();
    CFileStream file;
    if (name == nullptr || file.OpenInMemory(name) != 0 || file.GetBuffer() == nullptr)
        return 1;
    return ParseBackgroundTable(static_cast<const uint8_t*>(file.GetBuffer()), file.GetSize(), &m_bgTable);
}

int CTgsFrame::CreateMessageWindow(CImageObject* target, CControlContainer* form)
{
    if (form == nullptr || m_link == nullptr)
        return 1;
    // Without a target the frame owns a screen-sized 32-bit canvas. With a target, that target
    // must already have a scene and an image with pixels.
    if (target == nullptr) {
        auto canvas = std::make_unique<CSurfaceSprite>();
        if (canvas->Create(kScreenWidth, kScreenHeight, 32, 2) != 0)
            return 2;
        m_ownCanvas = std::move(canvas);
        m_canvas = m_ownCanvas.get();
    } else {
        if (target->GetScene() == nullptr || target->GetImage() == nullptr || target->GetImage()->GetBits() == nullptr)
            return 2;
        m_ownCanvas.reset();
        m_canvas = target;
    }
    m_form = form;
    // The background table is loaded only after the screens attach; its result is not checked, so
    // a missing table does not stop set-up.
    if (AttachScreens() != 0)
        return 2;
    LoadBackgroundTable("DATA/BG.TXT");
    const std::string face = SettingsFace();
    for (size_t i = 0; i < 4; ++i)
        m_fonts[i] = std::make_unique<CGlyphFont>();
    // Fonts 0 and 1 are the message and ruby fonts, at heights 24 and 13 in the settings face,
    // white with a gradient.
    for (size_t i = 0; i < 2; ++i) {
        m_fonts[i]->SetFont(i == 0 ? 24 : 13, 0, 0, face.c_str());
        SetColour(m_fonts[i].get(), kWhite);
        m_fonts[i]->SetGradient(0, 0xFFEB00, 0xFF4646, 0);
    }
    const std::string backlogFace = Sjis("ＭＳＰ ゴシック");
    // Fonts 2 and 3 are the backlog fonts. When the fixed face cannot be set they fall back to the
    // settings face at the same height.
    for (size_t i = 2; i < 4; ++i) {
        if (m_fonts[i]->SetFont(i == 2 ? 24 : 13, 0, 0, backlogFace.c_str()) != 0)
            m_fonts[i]->SetFont(i == 2 ? 24 : 13, 0, 0, face.c_str());
        m_fonts[i]->SetEffect(2, 0, 0, 0);
        m_fonts[i]->SetOutline(2, 2);
    }
    m_workImages[0] = LoadPicture("SYS/MS_CUR0.ELG");
    m_workImages[1] = LoadPicture("SYS/MS_CUR1.ELG");
    // StartScenario and ClearScene do nothing until this flag is set.
    m_setUp = 1;
    return 0;
}

void CTgsFrame::SetMenuControlState(int item, int state)
{
    if (item < 0 || item >= kMenuItems)
        return;
    // The stored state is clamped to 0..2: for example -3 is stored as 0 and 5 as 2. StartScenario
    // and HandleWindowMenu read 2 as "on" for toggles, 1 as available and 0 as disabled.
    m_menuState[static_cast<size_t>(item)] = static_cast<uint8_t>(state < 0 ? 0 : std::min(state, 2));
    // A parts file that made fewer items leaves the rest absent: they are skipped.
    if (CControl* c = m_menuItems[static_cast<size_t>(item)])
        c->SetEnabled(state != 0);
}

int CTgsFrame::StartScenario(bool resume)
{
    // Returns -2 when CreateMessageWindow has not succeeded, since the canvas and fonts below
    // would be missing.
    if (!m_setUp)
        return -2;
    m_handlerCounter = 0;
    m_skipMode = m_pageSkip = m_noDisplay = m_readMessage = m_autoPlay = 0;
    m_skippable = 1;
    m_resumedPage = resume ? 1 : 0;
    m_stateReplaced = 0;
    CScene* scene = m_canvas->GetScene();
    CDrawList* list = scene != nullptr ? &scene->GetList() : nullptr;
    m_screenImage = std::make_unique<CImage>();
    // An 8-bit image with the canvas's size.
    m_screenImage->Create(m_canvas->GetImage()->GetWidth(), m_canvas->GetImage()->GetHeight(), 8, 0);

    // Message window: a frameless window when the SYS pictures are missing.
    if (!m_messageWindow) {
        m_messageWindow = std::make_unique<CMessageWindow>();
        // The default message-window size is kept only when no SYS/MS_FRM_ picture exists;
        // otherwise the first picture found sets the size. The window is placed at (15, 475).
        SIZE size{kScreenWidth - 30, 110};
        const FramePictures frame = FindFramePictures("SYS/MS_FRM_", &size);
        if (list != nullptr && m_messageWindow->Create(list, 10000, size.cx, size.cy, 15, 475, m_fonts[0].get(),
                                                       m_fonts[1].get(), kWindowGroup) == 0) {
            frame.Load(*m_messageWindow);
            m_messageWindow->SetMargins(13, 13, 13, 13, true);
            m_messageWindow->SetFrame(this);
            m_messageWindow->SetEdgeWidth(72);
            m_messageWindow->SetIndentCharacters(Sjis("「").c_str());
            m_messageWindow->GetSprite().SetDrawMode(1);
            // The window reads time through this callback, so its reveal also stops while the
            // frame is paused.
            m_messageWindow->SetClock([](void* self) { return static_cast<CTgsFrame*>(self)->Clock(); }, this);
            if (m_workImages[0])
                m_messageWindow->SetWaitIcon(m_workImages[0].get(), 735, 75, false);
            // Name window.
            m_nameWindow = std::make_unique<CTextPanel>();
            SIZE nameSize{200, 50};
            // The name window sits 50 pixels above the message window at (15, 425), is hidden
            // until a name is shown, and is linked to the message window.
            const FramePictures nameFrame = FindFramePictures("SYS/NM_FRM_", &nameSize);
            if (m_nameWindow->Create(list, 10000, nameSize.cx, nameSize.cy, 15, 425, m_fonts[0].get(), nullptr,
                                     kWindowGroup) == 0) {
                nameFrame.Load(*m_nameWindow);
                m_nameWindow->SetMargins(13, 13, 13, 13, true);
                m_nameWindow->SetVisible(false);
                m_messageWindow->SetNameWindow(m_nameWindow.get());
            } else {
                m_nameWindow.reset();
            }
            m_form->AddControl(m_messageWindow.get(), -1);
        } else {
            m_messageWindow.reset();
        }
    }
    // Choice list.
    if (!m_textLayer && list != nullptr) {
        m_textLayer = std::make_unique<CTextLayer>();
        // The choice layer holds up to 10 lines of 708 by 40 at (46, 200). Its user value is the
        // base that ChoiceInputTaken subtracts.
        if (m_textLayer->Create(list, 10000, 46, 200, 708, 40, 10, m_fonts[0].get(), kWindowGroup) == 0) {
            SIZE lineSize{708, 40};
            const FramePictures line = FindFramePictures("SYS/MS_SEL_", &lineSize);
            if (line.Any())
                m_textLayer->LoadLineImages(1, false, false, line.Name(0), line.Name(1), line.Name(2), nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
            m_textLayer->SetTextColors(0xFFFFFF, 0x8FDFDF, 0xFFF000, 0x909090);
            m_textLayer->SetUserValue(kChoiceLayerValue);
            m_textLayer->SetVisible(false);
            m_form->AddControl(m_textLayer.get(), -1);
        } else {
            m_textLayer.reset();
        }
    }
    // System-menu bar and items.
    if (!m_menuSprite && m_canvas->GetOverlayList() != nullptr) {
        // The bar goes only into the overlay list, at y = 577, the same line PollMouse uses to
        // show the menu when system buttons are hidden.
        m_menuImage = LoadPicture("SYS/MS_BAR.ELG");
        if (m_menuImage) {
            m_menuSprite = std::make_unique<CSprite>();
            m_menuSprite->SetImage(m_menuImage.get(), nullptr, 0, 577);
            m_menuSprite->SetBlendMode(2);
            m_menuSprite->SetAlpha(255);
            m_menuSprite->SetVisible(false);
            m_canvas->GetOverlayList()->Insert(m_menuSprite.get(), 10000, 0);
        }
    }
    // Cleared before loading, so pointers from an earlier start never survive when the parts file
    // fails to load.
    m_menuItems.fill(nullptr);
    if (CControlSet* set = m_link->ScriptControls()) {
        CPartsFileB parts;
        // The items carry id 1000, by which the scene's clearing deletes them, and go to the
        // overlay list, over the bar (inserted before them at the same priority).
        const int32_t savedId = set->currentId;
        // The id and overlay flag are switched only around the load and restored afterward, so the
        // script's own controls keep their id and list.
        set->currentId = kMenuItemId;
        set->useOverlay = 1;
        const int loaded = parts.Load(set, m_form, "SYS/MS_FRAME.GMP", -1, 10000, false, nullptr);
        set->currentId = savedId;
        set->useOverlay = 0;
        if (loaded == 0) {
            // A short file leaves the remaining items absent.
            for (size_t i = 0; i < static_cast<size_t>(kMenuItems) && i < parts.GetCount(); ++i) {
                m_menuItems[i] = parts.GetControl(i);
            }
            parts.Clear();
        }
    }
    // The system menu's fader: eleven entries, the bar and the ten items.
    if (m_menuFader == nullptr)
        CreateLayerEffect("sp_fade", nullptr, CEffectArgs::Of(11, 0, 0), &m_menuFader);
    if (m_messageWindow)
        m_messageWindow->SetVisible(false);
    // Every item starts enabled and hidden. Then item 2 (back to the previous choice) is disabled,
    // and item 7 (backlog) is enabled only when the log holds more than one entry.
    for (int i = 0; i < kMenuItems; ++i) {
        SetMenuControlState(i, 1);
        if (m_menuItems[static_cast<size_t>(i)] != nullptr)
            m_menuItems[static_cast<size_t>(i)]->SetVisible(false);
    }
    m_menuShown = 0;
    SetMenuControlState(2, 0);
    SetMenuControlState(7, m_textLog.Count() > 1 ? 1 : 0);

    // Only a fresh start resets the story state. A resume keeps the values the load restored.
    if (!resume) {
        m_currentMessage = -1;
        m_choiceDisabled.fill(0);
        m_choiceWait = 0;
        m_pageWaitByte = 0;
        m_musicNumber = 0;
        m_nextEffectChannel = 0;
        for (TgsLayerSlot& slot : m_layers)
            slot.effectKind = 0;
        m_nameText.clear();
        m_windowRecords[0] = TgsWindowRecord{};
        m_currentWindow = 0;
    }
    ClearText();
    m_backlogDrawing = 0;
    m_backlogOn = 1;
    m_switchPending = 0;
    m_switchCounter = 1;
    m_hasChoiceSerial = false;
    m_speaker.clear();
    m_voice.clear();
    m_pendingVoice.clear();
    ResetTextStyle();
    ApplyDisplaySettings(true, true, true, false, true);
    // The menu groups the scripts have closed disable their pairs of items: group 1 controls items
    // 0 and 3, and group 2 controls items 1 and 4.
    if (!m_link->IsMenuGroupEnabled(1)) {
        SetMenuControlState(0, 0);
        SetMenuControlState(3, 0);
    }
    if (!m_link->IsMenuGroupEnabled(2)) {
        SetMenuControlState(1, 0);
        SetMenuControlState(4, 0);
    }
    if (resume) {
        // Skip (item 5) stays enabled on an unread page only when the settings let skipping pass
        // unread text.
        m_readMessage = m_currentMessage >= 0 && IsMessageRead(static_cast<uint32_t>(m_currentMessage)) ? 1 : 0;
        SetMenuControlState(5, !Config().skipStopsAtUnread || m_readMessage ? 1 : 0);
        // A failed rebuild returns -1 before the mouse state is reset.
        if (RebuildScene() < 0)
            return -1;
    }
    // Resetting the last position makes the next PollMouse count as a move, so the menu visibility
    // is set again.
    ForgetMousePosition();
    return 0;
}

void CTgsFrame::CarryWindowsToFront()
{
    CScene* scene = m_canvas != nullptr ? m_canvas->GetScene() : nullptr;
    if (scene == nullptr)
        return;
    // They share one group: the first move takes them all in their order, the rest repoint.
    if (m_textLayer)
        m_textLayer->MoveToDrawList(&scene->GetList());
    if (m_nameWindow)
        m_nameWindow->MoveToDrawList(&scene->GetList());
    if (m_messageWindow)
        m_messageWindow->MoveToDrawList(&scene->GetList());
}

void CTgsFrame::ForgetMousePosition()
{
    if (m_form != nullptr)
        m_form->Reset();
    // -1 never matches a real position.
    m_lastMouseX = m_lastMouseY = -1;
}

int CTgsFrame::ClearScene()
{
    if (!m_setUp)
        return 0;
    // The transition, system menu, backlog and effects stop before the windows go, since they can
    // refer to them.
    StopTransition();
    CloseSystemMenu();
    ReleaseBacklog();
    m_backlogWindow.reset();
    ReleaseEffects();
    if (m_menuFader != nullptr) {
        // Without the scheduler it cannot be cancelled; it must not clear this frame later.
        if (g_pObjectManager == nullptr || !g_pObjectManager->Cancel(m_menuFader))
            m_menuFader->SetOwnerSlot<CLayerEffect>(nullptr);
    }
    m_menuFader = nullptr;
    // Controls are removed from the form before the windows are released, so the form holds no
    // pointer to a freed window.
    if (m_form != nullptr)
        m_form->RemoveAllControls();
    if (m_messageWindow) {
        m_messageWindow->ShowWaitIcon(false);
        m_messageWindow->Release();
        m_messageWindow.reset();
    }
    if (m_nameWindow) {
        m_nameWindow->Release();
        m_nameWindow.reset();
    }
    m_choiceCount = 0;
    if (m_textLayer) {
        m_textLayer->ClearLines();
        m_textLayer.reset();
    }
    // The menu items were loaded under kMenuItemId, so they are deleted by that id. The pointer
    // array is then emptied to match.
    if (CControlSet* set = m_link != nullptr ? m_link->ScriptControls() : nullptr)
        set->RemoveById(kMenuItemId, false);
    m_menuItems.fill(nullptr);
    if (m_menuSprite) {
        if (m_canvas != nullptr && m_canvas->GetOverlayList() != nullptr)
            m_canvas->GetOverlayList()->Remove(m_menuSprite.get());
        m_menuSprite.reset();
    }
    m_menuImage.reset();
    ReleaseLayers();
    m_screenImage.reset();
    m_ruleNumber = -1;
    StopAllEffects();
    FreeAllScripts();
    m_textLog.Clear();
    m_hasChoiceSerial = false;
    m_resumePage.reset();
    // Everything a later StartScenario rebuilds is released, while the fonts, canvas and
    // background table remain. ReleaseMembers removes those as well.
    m_resumeVoice = m_rebuildPending = 0;
    return 0;
}

void CTgsFrame::ResetScreenCanvas()
{
    StopTransition();
    if (m_canvas != nullptr && m_canvas->GetScene() != nullptr)
        m_canvas->InvalidateRect(nullptr);
}

void CTgsFrame::ReleaseMembers()
{
    // ClearScene already releases the layers; the second release follows it before the screens
    // detach.
    ClearScene();
    ReleaseLayers();
    DetachScreens();
    m_fonts = {};
    m_bgTable.clear();
    m_canvas = nullptr;
    m_ownCanvas.reset();
}

// A vertical request prefixes "@". An empty name, or one not installed, gives the settings face,
// for example "@" plus the settings face when vertical.
std::string CTgsFrame::ResolveFontFace(const char* face, bool vertical) const
{
    const std::string fallback = SettingsFace();
    if (face == nullptr || *face == 0)
        return vertical ? "@" + fallback : fallback;
    CInstalledFontList fonts;
    // The face must match an installed name exactly, including the "@" prefix for vertical faces.
    fonts.EnumInstalledFonts(nullptr, 0, 1);
    const std::string wanted = vertical ? std::string("@") + face : std::string(face);
    for (const LOGFONTA& f : fonts.Fonts()) {
        if (wanted == f.lfFaceName)
            return wanted;
    }
    return vertical ? "@" + fallback : fallback;
}

// Returns the link's changed flag. With onlyWhenChanged set, it does nothing and returns 0 when
// that flag is 0. The three flags choose which groups are reapplied.
uint8_t CTgsFrame::ApplyDisplaySettings(bool window, bool fonts, bool backlog, bool onlyWhenChanged, bool clearChanged)
{
    const uint8_t changed = m_link != nullptr ? m_link->SettingsChanged() : 0;
    if (onlyWhenChanged && changed == 0)
        return 0;
    const AppConfig& c = Config();
    if (window) {
        // The setting holds the frame's alpha (0-255).
        const int alpha = m_transparencyOverride != -1 ? m_transparencyOverride : c.frameTransparency;
        const uint8_t a = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
        if (m_messageWindow)
            m_messageWindow->SetBackgroundColor(c.drawTextFrame ? 1 : 0, c.frameColour, a, true);
        if (m_nameWindow)
            m_nameWindow->SetBackgroundColor(c.drawTextFrame ? 1 : 0, c.frameColour, a, true);
        if (m_textLayer) {
            m_textLayer->SetBackgroundColor(c.drawTextFrame ? 1 : 0, c.frameColour, a);
            m_textLayer->SetReadMarksEnabled(c.colourTakenChoices != 0);
        }
    }
    if (fonts) {
        const std::string face = SettingsFace();
        for (size_t i = 0; i < 2; ++i) {
            CGlyphFont* f = m_fonts[i].get();
            if (f == nullptr)
                continue;
            f->SetEffect(c.decoration, 0, 0, 0);
            f->SetOutline(2, 2);
            // The gradient colours are reused from the font's current members; only the mode comes
            // from the settings.
            f->SetGradient(c.gradient, f->m_gradientTop, f->m_gradientBottom, 1);
            f->SetAntialias(c.antiAlias ? 2 : 0);
            const bool wantBold = (i == 0 ? c.bold : c.boldRuby) != 0;
            const bool isBold = f->m_logFont.lfWeight >= 700;
            const std::string font0Face = m_fonts[0]->m_logFont.lfFaceName;
            // A font is re-created only when the settings face differs from font 0's face or the
            // boldness differs. This keeps its current height, taken as a magnitude because
            // lfHeight may be negative, and uses 24 or 13 only when the height is 0.
            if (face != font0Face || wantBold != isBold) {
                int32_t h = f->m_logFont.lfHeight;
                h = h < 0 ? -h : h;
                f->SetFont(h == 0 ? (i == 0 ? 24 : 13) : h, wantBold ? 1 : 0, 0, face.c_str());
            }
        }
    }
    if (backlog) {
        // Same rule as InitMembers: pages + 1 entries, or 0. It is applied only when the capacity
        // differs, so an unchanged setting leaves the log as it is.
        const int32_t want = c.historyPages == 0 ? 0 : c.historyPages + 1;
        if (want != m_textLog.Capacity())
            m_textLog.SetCapacity(want);
    }
    if (clearChanged && m_link != nullptr)
        m_link->SetSettingsChanged(0);
    return changed;
}

// m_styleChanged 0 means nothing to undo. 2 re-creates both fonts at their default heights and
// boldness. Any other non-zero value restores font 0's height to 24, except while the backlog is
// drawing with it.
void CTgsFrame::ResetTextStyle()
{
    if (m_styleChanged == 0)
        return;
    for (size_t i = 0; i < 2; ++i) {
        CGlyphFont* f = m_fonts[i].get();
        if (f == nullptr)
            continue;
        SetColour(f, kWhite);
        f->SetEffect(f->m_effectMode, 0, 0, 0);
        if (m_styleChanged == 2) {
            f->SetFont(i == 0 ? 24 : 13, (i == 0 ? Config().bold : Config().boldRuby) ? 1 : 0, 0,
                       SettingsFace().c_str());
        } else if (i == 0 && !m_backlogDrawing) {
            f->SetHeight(24);
        }
    }
    m_styleChanged = 0;
}

void CTgsFrame::SetNameText(const char* text)
{
    // The name is kept at most 40 as CutSjis counts it, the speaker 16 and the voice 15.
    m_nameText = CutSjis(text, 40);
}

void CTgsFrame::SetSpeaker(const char* name, const char* voice)
{
    m_speaker = CutSjis(name, 16);
    m_voice = CutSjis(voice, 15);
}

void CTgsFrame::DropResumedPageText()
{
    ClearText();
    m_speaker.clear();
    m_voice.clear();
}

int32_t* CTgsFrame::ResultCell()
{
    return CellAt(static_cast<uint32_t>(m_startValues[0]));
}

// Returns null for address 0 or any address not a multiple of 4; for example, 0x1002 gives null.
// Otherwise it points at the 4 bytes that m_memory's Span returns.
int32_t* CTgsFrame::CellAt(uint32_t address)
{
    if (address == 0 || (address & 3) != 0)
        return nullptr;
    uint8_t* bytes = m_memory.Span(address, 4);
    return reinterpret_cast<int32_t*>(bytes);
}

// ---- the message side ----

int32_t CTgsFrame::RunEmbeddedCommand(const uint8_t** cursor, const uint8_t* end, bool run)
{
    uint32_t command = 0, count = 0;
    TgsArgPair pairs[kPaddingPairs] = {};
    const uint8_t* at = *cursor;
    // On a parse failure the cursor is not moved and the result is -1. On success it moves past
    // the command even when the command is not run, so text scanning can step over it.
    if (UnpackCommand(&at, end, &command, pairs, kPaddingPairs - 8, &count) != 0)
        return -1;
    *cursor = at;
    // Only the in-text commands run from page text.
    if (!run || (command != 14 && command != 26 && command != 27 && command != 28))
        return 0;
    const int32_t r = DispatchDeferred(command, pairs);
    // Only positive dispatch results pass through, so a failing in-text command reads as 0.
    return r > 0 ? r : 0;
}

int CTgsFrame::FlushText()
{
    // Returns 1 with nothing to show, leaving the speaker and voice set.
    if (m_textLength == 0)
        return 1;
    if (m_messageWindow && !m_noDisplay) {
        m_messageWindow->SetPageText(reinterpret_cast<const uint8_t*>(m_textBuffer), m_textLength);
        m_messageWindow->SetNameAndVoice(m_speaker.c_str(), m_voice.c_str());
        m_messageWindow->SetCharacterTime(GetCharacterWait());
        m_messageWindow->SetVisible(true);
        m_messageWindow->ShowPage(false);
    }
    // The voice is kept for WaitPage, which plays it once the page is waiting. The speaker and
    // voice fields are cleared for the next page.
    m_pendingVoice = m_voice;
    if (m_backlogOn && m_textLog.Capacity() > 0)
        m_textLog.AddMessage(reinterpret_cast<const uint8_t*>(m_textBuffer), m_textLength, 0, m_speaker.c_str(),
                             m_voice.c_str(), 0);
    m_speaker.clear();
    m_voice.clear();
    ClearText();
    return 0;
}

void CTgsFrame::EndMessage()
{
    if (m_switchPending) {
        m_switchPending = 0;
        // The counter wraps from 255 to 1, so it never takes the value 0.
        m_switchCounter = static_cast<uint8_t>(m_switchCounter == 255 ? 1 : m_switchCounter + 1);
    }
    ResetTextStyle();
}

int CTgsFrame::ShowWindow(bool show, int window)
{
    // Only window 0 exists. Any higher number returns 1 without effect; ClearWindow and
    // SetWindowStyle follow the same rule.
    if (window >= 1)
        return 1;
    if (m_messageWindow)
        m_messageWindow->SetVisible(show);
    return 0;
}

int CTgsFrame::ShowWindowAtOnce(bool show, bool withMenu)
{
    if (m_messageWindow) {
        m_messageWindow->SetAlpha(255);
        m_messageWindow->SetVisible(show);
    }
    if (withMenu) {
        for (CControl* c : m_menuItems) {
            if (c != nullptr)
                c->SetVisible(show && m_menuShown);
        }
    }
    return 0;
}

int CTgsFrame::ClearWindow(int window)
{
    if (window >= 1)
        return 1;
    if (m_messageWindow) {
        // The reveal is finished before clearing, so no reveal remains running on the cleared
        // window.
        m_messageWindow->FinishReveal();
        m_messageWindow->ShowWaitIcon(false);
        m_messageWindow->Clear();
        m_messageWindow->ClearPageText();
        if (m_nameWindow)
            m_nameWindow->SetVisible(false);
    }
    return 0;
}

int CTgsFrame::SetWindowStyle(int kind, int time, int value, int colourIndex, int window)
{
    if (window >= 1)
        return 1;
    TgsWindowRecord& r = m_windowRecords[0];
    r.frameKind = kind;
    // A negative time picks the default for the kind: kind 1 gives 0, kind 2 gives 800, and any
    // other kind gives 400. For example, kind 3 with time -1 gives 400.
    r.fadeTime = time >= 0 ? time : (kind == 1 ? 0 : kind == 2 ? 800 : 400);
    r.baseY = value;
    r.colourIndex = colourIndex;
    return 0;
}

int CTgsFrame::StopSkipMode()
{
    // Page skip is always cleared. Returns 1 only when skip mode was on, in which case the skip
    // item returns from "on" (2) to available (1).
    m_pageSkip = 0;
    if (!m_skipMode)
        return 0;
    m_skipMode = 0;
    SetMenuControlState(5, 1);
    return 1;
}

void CTgsFrame::SetAutoPlay(bool on)
{
    m_autoPlay = on ? 1 : 0;
    SetMenuControlState(6, on ? 2 : 1);
    // Restarting the timer makes the auto wait count from the moment auto play is switched.
    m_timer[1] = Clock();
}

// ---- waits ----

int CTgsFrame::WaitTimer(uint32_t ms)
{
    m_timer[0] = Clock();
    while (true) {
        if (StepFrame() == 0)
            return -1;
        if (Clock() - m_timer[0] > ms)
            return 0;
    }
}

int CTgsFrame::WaitTime(uint32_t ms, bool allowSkip)
{
    // Returns 1 at once while skipping. The skip key ends the wait with 0, and a held click with
    // click-skip enabled ends it with 1.
    if (m_skipMode || m_pageSkip)
        return 1;
    m_timer[0] = Clock();
    while (true) {
        if (StepFrame() == 0)
            return -1;
        if (Clock() - m_timer[0] > ms || m_link->SkipKeyDown())
            return 0;
        if (allowSkip && Config().clickSkipsEffects && m_link->SkipInputHeld())
            return 1;
    }
}

int CTgsFrame::CheckSkipInput(uint32_t mask)
{
    // Bit 1 of the mask checks the held click, when click-skip is enabled. Bit 2 checks the
    // fast-effects setting or the skip key. A non-skippable state ignores both.
    if (!m_skippable || m_link == nullptr)
        return 0;
    if ((mask & 1) != 0 && Config().clickSkipsEffects && m_link->SkipInputHeld())
        return 1;
    if ((mask & 2) != 0 && (Config().fastEffects || m_link->SkipKeyDown()))
        return 1;
    return 0;
}

uint32_t CTgsFrame::GetCharacterWait()
{
    // Page skip is cleared on every call, and set again only for read text when option28 is on. A
    // configured time of 0 gives 1 ms; only the no-wait flags give 0.
    m_pageSkip = 0;
    const AppConfig& c = Config();
    if (m_readMessage) {
        uint32_t ms = c.readNoWait ? 0 : (c.readCharMs == 0 ? 1 : c.readCharMs);
        if (c.option28) {
            ms = 0;
            m_pageSkip = 1;
        }
        return ms;
    }
    return c.unreadNoWait ? 0 : (c.unreadCharMs == 0 ? 1 : c.unreadCharMs);
}

int CTgsFrame::GetTextState() const
{
    // Checked in priority order: waiting on a choice 2, skipping 3, auto play 1, otherwise 0.
    if (m_choiceWait)
        return 2;
    if (m_skipMode || m_pageSkip)
        return 3;
    return m_autoPlay ? 1 : 0;
}

void CTgsFrame::PollMouse()
{
    int x = -1, y = -1;
    m_link->GetMousePos(&x, &y);
    const bool moved = x != m_lastMouseX || y != m_lastMouseY;
    m_lastMouseX = x;
    m_lastMouseY = y;
    // Visibility changes only when the pointer moves, so a stationary pointer leaves the menu as
    // the last move set it.
    if (!moved)
        return;
    ShowMenuControls(!Config().hideSystemButtons || y >= 577);
}

void CTgsFrame::ShowMenuControls(bool show)
{
    // Returns early when nothing changes, so per-frame polling does not keep setting the same
    // visibility.
    if (show == (m_menuShown != 0))
        return;
    m_menuShown = show ? 1 : 0;
    for (CControl* c : m_menuItems) {
        if (c != nullptr)
            c->SetVisible(show);
    }
    if (m_menuSprite)
        m_menuSprite->SetVisible(show);
}

void CTgsFrame::AddSceneSnapshot()
{
    // Nothing is recorded while the backlog is off or the log is empty, since a snapshot belongs
    // to the latest log entry.
    if (!m_backlogOn || m_textLog.Count() == 0)
        return;
    TextLogScene scene;
    const TgsPageRecord& page = Page(0);
    scene.background = std::string(page.name, strnlen(page.name, sizeof page.name));
    scene.words = page.LogWords();
    // The third group first, then the group of five, then the first group of three.
    for (int group : {2, 1, 0}) {
        int count = 0;
        TgsSpriteRecord* const* records = GetSpriteGroup(group, 0, &count);
        std::vector<const TgsSpriteRecord*> taken;
        for (int i = 0; i < count; ++i) {
            // Only sprites with a name and a non-negative character are recorded.
            if (records[i]->name[0] != 0 && records[i]->character >= 0)
                taken.push_back(records[i]);
        }
        // The stable sort orders by priority and keeps the group order for equal priorities.
        std::stable_sort(taken.begin(), taken.end(),
                         [](const TgsSpriteRecord* a, const TgsSpriteRecord* b) { return a->priority < b->priority; });
        for (const TgsSpriteRecord* r : taken) {
            TextLogSceneItem item;
            item.name = std::string(r->name, strnlen(r->name, sizeof r->name));
            item.x = r->Left();
            item.y = r->Top();
            item.words = r->LogWords();
            scene.items.push_back(std::move(item));
        }
    }
    m_textLog.AddScene(scene);
}

// Maps x linearly from -5000 at 0 to 5000 at 800: for example, 200 gives -2500, 400 gives 0 and
// 600 gives 2500. Values below 1 give -5000 and values from 800 up give 5000. Widening to 64 bits
// keeps the products exact.
int32_t CTgsFrame::VoicePan(int32_t x)
{
    const int64_t p = x;
    if (p < 1)
        return -5000;
    if (p < 400)
        return static_cast<int32_t>(p * 5000 / 400 - 5000);
    if (p < 800)
        return static_cast<int32_t>((5 * p - 2000) * 1000 / 400);
    return 5000;
}

void CTgsFrame::StopVoiceIfAsked(uint8_t mask)
{
    // The channel is stopped only when the voice was started and the settings ask for it at this
    // mask. The two flags are cleared either way.
    if (m_voiceStarted && (Config().stopVoiceAtNext & mask) != 0 && g_pSoundManager != nullptr)
        g_pSoundManager->StopChannel(kVoiceChannel);
    m_voiceStarted = 0;
    m_voicePlaying = 0;
}

void CTgsFrame::StartPageVoice(const std::string& name)
{
    const AppConfig& c = Config();
    if (name.empty() || !c.voiceOn || g_pSoundManager == nullptr)
        return;
    // The voice player names which of group B's five sprites shows the speaker.
    int count = 0;
    TgsSpriteRecord* const* group = GetSpriteGroup(1, 0, &count);
    std::array<int32_t, 5> characters{};
    // Missing sprites are passed as -1, so the player always receives five entries.
    for (int i = 0; i < 5; ++i)
        characters[static_cast<size_t>(i)] = i < count ? group[i]->character : -1;
    const int who = g_pSoundManager->PlayVoice(kVoiceChannel, name.c_str(), 5, characters.data());
    if (who < -1)
        return; // off, disabled or not opened
    // Panning follows the speaker's x only when the option is on and the returned index names a
    // present sprite. An index of -1 or one out of range plays centred.
    const bool panned = c.option110[0] != 0 && who >= 0 && who < count;
    g_pSoundManager->SetChannelPan(kVoiceChannel, panned ? VoicePan(group[who]->x) : 0);
    // A positive return means the channel did not start: the voice flags stay clear and no ducking
    // is started.
    if (g_pSoundManager->StartChannel(kVoiceChannel, false) > 0)
        return;
    m_voicePlaying = 1;
    m_voiceStarted = 1;
    if (c.lowerBgmForVoice && g_pSoundManager->IsMusicPlaying()) {
        // A level of 50 is passed as -1.0; any other level becomes a fraction, for example 30
        // becomes 0.3.
        const double ratio = c.bgmLevelForVoice == 50 ? -1.0 : c.bgmLevelForVoice * 0.01;
        g_pSoundManager->StartVoiceDucking(g_pSoundManager->GetTaskScheduler(), kVoiceChannel, ratio);
    }
    // With the option on, the page advances when the voice ends. The reveal is finished so the
    // text is complete while it plays.
    if (c.option110[2] != 0) {
        m_voiceWaitState = 1;
        if (m_messageWindow)
            m_messageWindow->FinishReveal();
    }
}

bool CTgsFrame::VoiceWaitEnded()
{
    if (m_voicePlaying && !(g_pSoundManager != nullptr && g_pSoundManager->IsChannelPlaying(kVoiceChannel))) {
        m_voicePlaying = 0;
        // Auto play and the advance at the voice's end both count from the voice's end.
        m_timer[1] = Clock();
        // State 1 is set by StartPageVoice and becomes 2 only here, when the voice stops.
        if (m_voiceWaitState == 1)
            m_voiceWaitState = 2;
    }
    const AppConfig& c = Config();
    if (m_voiceWaitState == 2 && Clock() - m_timer[1] > c.autoMinimumWait)
        return true;
    if (!m_autoPlay || m_voicePlaying || (m_messageWindow && m_messageWindow->IsRevealing()))
        return false;
    const int32_t chars = m_messageWindow ? m_messageWindow->CharacterCount() : 0;
    // The auto wait grows with the page, for example 50 ms per character times 40 characters plus
    // a 1000 ms minimum gives 3000 ms. The 64-bit product cannot overflow.
    const uint64_t wait = static_cast<uint64_t>(c.autoCharMs) * static_cast<uint64_t>(std::max(0, chars)) +
                          c.autoMinimumWait;
    return Clock() - m_timer[1] > wait;
}

int CTgsFrame::WaitPage(int mode, bool withVoice)
{
    // A page restored by a load was marked read and snapshotted before the save, so both steps are
    // skipped once. The flag is consumed here.
    const bool resumed = m_resumedPage != 0;
    m_resumedPage = 0;
    std::string voice;
    if (withVoice) {
        voice = std::move(m_pendingVoice);
        m_pendingVoice.clear();
        m_pageWaitByte = 1;
        if (m_messageWindow)
            m_messageWindow->ShowWaitIcon(false);
    }
    if (!resumed && m_currentMessage >= 0)
        SetMessageRead(static_cast<uint32_t>(m_currentMessage));
    // Any mode other than 2 only marks the page read and returns 0, without waiting.
    if (mode != 2) {
        m_pageWaitByte = 0;
        return 0;
    }
    if (!resumed)
        AddSceneSnapshot();
    const AppConfig& c = Config();
    // When the settings forbid fast-forwarding unread text, the skip key counts only on read
    // pages.
    const bool skipKey = m_link->SkipKeyDown() && (!c.noFastForwardUnread || m_readMessage);
    if (skipKey || m_skipToChoice == 2 || m_pageSkip || m_skipMode) {
        if (m_messageWindow)
            m_messageWindow->FinishReveal();
        // Skipping passes one frame so the page is drawn, then returns without playing the voice.
        if (StepFrame() == 0)
            return -1;
        PollMouse();
        m_pageWaitByte = 0;
        return 0;
    }
    m_timer[1] = Clock();
    m_voiceWaitState = 0;
    StartPageVoice(voice);
    int result = 0;
    while (true) {
        if (StepFrame() == 0)
            return -1;
        m_link->HandleInput();
        PollMouse();
        int slot = -1;
        // Menu actions are handled before advance input, so a click on a menu item is not also
        // taken as an advance.
        if (m_link->MenuActionIndex(&slot) >= 0 || (c.bottomHidesFrame && m_link->MouseAreaState() == 2)) {
            const int r = HandleWindowMenu(-1);
            // A load replaced the page this wait belongs to: the loaded page's wait byte, icon
            // and voice stay as the load left them.
            if (r < -1 || m_stateReplaced != 0)
                return -1;
            // A return of 3 means skip mode was just switched on, and the page ends now.
            if (r == 3)
                break;
            // Returns above 4 (a load, the title or a system-menu result) and a caption that set a
            // result word end the wait with that word. Any other return keeps waiting.
            if (r > 4 || (r == 1 && m_resultWord != 0)) {
                result = m_resultWord;
                break;
            }
            continue;
        }
        if (m_link->SkipKeyDown() && (!c.noFastForwardUnread || m_readMessage)) {
            if (m_messageWindow)
                m_messageWindow->FinishReveal();
            break;
        }
        if (m_link->AdvancePushed()) {
            // A click during the reveal shows the whole page first.
            if (m_messageWindow && m_messageWindow->FinishReveal())
                continue;
            break;
        }
        if (VoiceWaitEnded())
            break;
    }
    // The voice is stopped only for a wait that took it. A wait without a voice leaves a playing
    // voice alone.
    if (withVoice)
        StopVoiceIfAsked(0xFF);
    m_voiceWaitState = 0;
    if (m_messageWindow)
        m_messageWindow->ShowWaitIcon(false);
    m_pageWaitByte = 0;
    return result;
}

void CTgsFrame::ShowChoices(bool show)
{
    if (m_textLayer)
        m_textLayer->SetVisible(show);
}

bool CTgsFrame::ChoiceInputTaken(int* index)
{
    const int v = m_form != nullptr ? m_form->TakeActivatedValue() : -1;
    // Values below the base belong to other controls and are ignored. For example, the base plus 2
    // gives index 2.
    if (v < kChoiceLayerValue)
        return false;
    *index = v - kChoiceLayerValue;
    return true;
}

int CTgsFrame::WaitChoice()
{
    m_resumedPage = 0;
    ShowChoices(true);
    // Keys reach the lines through the focus. A menu, dialog or screen opened from the wait
    // drops it when it forgets the pointer, so it is given back each time the wait goes on.
    const auto focusLines = [this] {
        if (m_textLayer && m_form != nullptr)
            m_form->SetFocus(m_textLayer.get());
    };
    focusLines();
    // The autosave runs once, before the loop, and only when the setting is on and the script
    // setting reads 0.
    if (m_link->ScriptSetting6() == 0 && Config().autoSaveAtChoices) {
        // Bank 10 has no ring: the autosave goes into bank 0's ring.
        m_link->SaveGame(0, m_link->NextRingSlot(0));
    }
    int index = -1;
    while (true) {
        if (StepFrame() == 0)
            return -1;
        m_link->HandleInput();
        PollMouse();
        if (ChoiceInputTaken(&index))
            break;
        int slot = -1;
        if (m_link->MenuActionIndex(&slot) >= 0) {
            const int r = HandleWindowMenu(-1);
            if (r < -1 || m_stateReplaced != 0)
                return -1;
            // As in WaitPage, a menu result above 4, or a result word from a caption, ends the
            // choice without recording an index.
            if (r > 4 || (r == 1 && m_resultWord != 0))
                return m_resultWord;
            focusLines();
        }
    }
    // A successful snapshot enables item 2, so the player can come back to this choice.
    if (Config().keepBackData && m_link->TakeStateSnapshot() == 0)
        SetMenuControlState(2, 1);
    // The log entry may have been evicted or freed meanwhile: it is found by its serial.
    if (m_hasChoiceSerial)
        m_textLog.SetSelectedChoice(m_choiceSerial, index);
    m_hasChoiceSerial = false;
    StopVoiceIfAsked(0xFF);
    if (m_textLayer) {
        m_textLayer->ClearLines();
        m_textLayer->SetLocked(false);
    }
    ShowChoices(false);
    m_choiceCount = 0;
    return 0;
}

int CTgsFrame::RunMenuCommand(int command, int argument)
{
    // A non-zero byte means another command is still pending, and the call returns 1 without
    // posting. Returns 2 when nothing was posted and 3 when a threaded host did not take the
    // command within 5000 ms.
    if (m_link->MenuCommandByte() != 0)
        return 1;
    bool posted = false;
    for (const MenuCommandRow& row : kMenuCommands) {
        if (row.command != command)
            continue;
        posted = row.windowCommand != 0 ? m_link->PostWindowCommand(row.windowCommand)
                                        : m_link->PostQuestion(argument, m_questionText);
    }
    if (!posted)
        return 2;
    int result = 0;
    if (m_link->IsThreaded()) {
        if (!m_link->WaitCommandTaken(5000)) {
            result = 3;
        } else {
            // Frames run while the user-interface thread works on it.
            while (m_link->MenuCommandByte() == static_cast<uint8_t>(command + 1)) {
                if (StepFrame() == 0)
                    break;
            }
        }
    } else {
        StepFrame();
    }
    // The dialog may have moved the pointer or ended the user's intent to skip, so both are reset.
    ForgetMousePosition();
    StopSkipMode();
    return result;
}

int CTgsFrame::ActionIndex()
{
    int slot = -1;
    const int index = m_link->MenuActionIndex(&slot);
    // The bottom-area state overrides any action and gives 9 (hide the window).
    if (Config().bottomHidesFrame && m_link->MouseAreaState() == 2)
        return 9;
    if (index < 0 || index >= static_cast<int>(std::size(kActionCommands)))
        return -1;
    m_resultWord = 0;
    // A quick action chosen by an F key names its slot.
    m_pendingSlot = slot;
    return kActionCommands[index];
}

int CTgsFrame::HandleWindowMenu(int command)
{
    m_pendingSlot = -1;
    if (command == -1)
        command = ActionIndex();
    // Commands outside 0..11 are ignored. Commands 10 and 11 have no menu-state entry and are not
    // gated by it.
    if (command < 0 || command > 11)
        return 0;
    if (command < 10 && m_menuState[static_cast<size_t>(command)] == 0)
        return 0;
    const int bank = 1;
    char number[16];
    switch (command) {
    case 0: {
        // An F-key action names its slot. Otherwise the save goes to the next slot of bank 1's
        // ring. The caption shows the slot one-based, so slot 0 reads as 1.
        const int slot = m_pendingSlot >= 0 ? m_pendingSlot : m_link->NextRingSlot(bank);
        // A save that fails (a full disk, a folder in the file's place) says so: without a word
        // the player would trust a save that is not there.
        const bool saved = m_link->SaveGame(bank, slot) == 0;
        std::snprintf(number, sizeof number, "%d", slot + 1);
        char text[96];
        std::snprintf(
            text, sizeof text,
            Sjis(saved ? "スロット%sにセーブしました" : "スロット%sへのセーブに失敗しました").c_str(),
            number);
        m_link->ShowCaption(text);
        return 1;
    }
    case 1: {
        // The quick save moved the ring on: the slot to load is the one it saved last.
        const int slot = m_pendingSlot >= 0 ? m_pendingSlot : m_link->LastRingSlot(bank);
        std::snprintf(number, sizeof number, "%d", slot + 1);
        const std::string title = m_link->SlotTitle(bank, slot);
        char text[96];
        if (title.empty()) {
            std::snprintf(text, sizeof text, Sjis("スロット%sにデータは存在しません").c_str(), number);
            m_link->ShowCaption(text);
            return 1;
        }
        m_questionText = title + "\r\n" + Sjis("をロードしますか？");
        // The load runs only when the question was posted and answered 1. A declined question
        // returns 1 like a caption.
        if (RunMenuCommand(7, 1) != 0 || m_link->QuestionAnswer() != 1)
            return 1;
        if (m_link->LoadGameSlot(bank, slot) != 0) {
            // A damaged file says so, as the load dialog does, instead of the load doing nothing.
            std::snprintf(text, sizeof text, Sjis("スロット%sのロードに失敗しました").c_str(), number);
            m_link->ShowCaption(text);
            return 1;
        }
        std::snprintf(text, sizeof text, Sjis("スロット%sからロードしました").c_str(), number);
        m_link->ShowCaption(text);
        // Both the result word and the return are 5, so the waits end and report that a load
        // replaced the state.
        m_resultWord = 5;
        return 5;
    }
    case 2:
        m_questionText = Sjis("前の選択肢に戻ります。\r\nよろしいですか？");
        if (RunMenuCommand(7, 2) == 0 && m_link->QuestionAnswer() == 1 && m_link->RestoreStateSnapshot() == 0) {
            m_resultWord = 5;
            return 5;
        }
        return 1;
    case 3:
    case 4:
    case 8:
        RunMenuCommand(command, 0);
        // After the settings dialog the changed settings are applied, and a shown page is redrawn
        // with them.
        if (command == 8) {
            ApplyDisplaySettings(true, true, true, true, true);
            if (m_messageWindow && !m_messageWindow->PageText().empty()) {
                m_messageWindow->Clear();
                m_messageWindow->ShowPage(false);
            }
        }
        return 2;
    case 5:
        m_skipMode = m_skipMode ? 0 : 1;
        SetMenuControlState(5, m_skipMode ? 2 : 1);
        // Returns 3 when skip mode turns on, which WaitPage reads as ending the page.
        return m_skipMode ? 3 : 2;
    case 6:
        SetAutoPlay(!m_autoPlay);
        return 2;
    case 7: {
        BeginPause();
        const int r = RunBacklog();
        EndPause();
        // A failed backlog returns -2, which the waits treat as fatal. The pause keeps the
        // backlog's time out of Clock.
        return r < 0 ? -2 : 2;
    }
    case 10: {
        BeginPause();
        const int r = RunSystemMenu();
        EndPause();
        // -2 passes through as fatal. Other negative results mean the menu closed without a
        // choice. A result of 0 or more becomes the result word and the return.
        if (r == -2)
            return -2;
        if (r < 0)
            return 2;
        m_resultWord = r;
        return r;
    }
    case 9: {
        // A window hidden before (the title's choice has none) stays hidden when the click
        // ends the hiding.
        const bool wasVisible = m_messageWindow && m_messageWindow->IsVisible();
        if (m_messageWindow)
            m_messageWindow->SetVisible(false);
        // Waits for an advance or any menu action to end the hiding. That input is used up here
        // and does not also advance the page.
        while (true) {
            if (StepFrame() == 0)
                return -2;
            m_link->HandleInput();
            int slot = -1;
            if (m_link->AdvancePushed() || m_link->MenuActionIndex(&slot) >= 0)
                break;
        }
        if (wasVisible)
            m_messageWindow->SetVisible(true);
        return 2;
    }
    case 11:
        // While the scripts keep the way back closed the host refuses the title: asking, and
        // telling the scripts the title was chosen, would leave the scenario half ended.
        if (!m_link->IsMenuGroupEnabled(3))
            return 0;
        m_questionText = Sjis("タイトルに戻ります。\r\nよろしいですか？");
        if (RunMenuCommand(7, 3) == 0 && m_link->QuestionAnswer() == 1) {
            // The title command is posted only after a yes. The word 4 with the return 5 ends the
            // current wait.
            RunMenuCommand(11, 0);
            m_resultWord = 4;
            return 5;
        }
        return 1;
    default:
        return 0;
    }
}

uint32_t CTgsFrame::BeginPause()
{
    m_pauseStart = m_link != nullptr ? m_link->Now() : 0;
    return m_pauseStart;
}

void CTgsFrame::EndPause()
{
    if (m_link != nullptr)
        m_pausedTotal += m_link->Now() - m_pauseStart;
    ForgetMousePosition();
    StopSkipMode();
}

int CTgsFrame::FadeWindow(bool show, int32_t time, bool withMenu)
{
    // A time of 0 or below becomes 1 ms, which keeps the division in the loop from dividing by
    // zero.
    if (time <= 0)
        time = 1;
    auto setAlpha = [&](int alpha) {
        if (m_messageWindow)
            m_messageWindow->SetAlpha(alpha);
        if (m_nameWindow)
            m_nameWindow->SetAlpha(alpha);
        // The choice layer fades only when it is already visible, so a hidden choice list is not
        // brought up by a fade.
        if (m_textLayer && m_textLayer->IsVisible())
            m_textLayer->SetAlpha(alpha);
        if (withMenu) {
            for (CControl* c : m_menuItems) {
                if (c != nullptr)
                    c->SetAlpha(alpha);
            }
        }
    };
    auto setVisible = [&](bool v) {
        if (m_messageWindow)
            m_messageWindow->SetVisible(v);
        if (withMenu) {
            for (CControl* c : m_menuItems) {
                if (c != nullptr)
                    c->SetVisible(v);
            }
        }
    };
    // Skipping, skip input, or a pending choice jumps straight to the end state without stepping
    // frames.
    const bool atOnce = CheckSkipInput(3) != 0 || m_skipMode || m_pageSkip || m_choiceWait;
    if (!atOnce) {
        setAlpha(show ? 0 : 255);
        setVisible(true);
        m_timer[0] = Clock();
        while (true) {
            const uint32_t elapsed = std::min<uint32_t>(Clock() - m_timer[0], static_cast<uint32_t>(time));
            // Alpha rises in proportion to the elapsed time, for example 200 ms of a 400 ms fade
            // gives 127. The elapsed time is capped at the full time, so alpha never passes 255.
            const int a = static_cast<int>(static_cast<uint64_t>(elapsed) * 255 / static_cast<uint32_t>(time));
            setAlpha(show ? a : 255 - a);
            if (elapsed >= static_cast<uint32_t>(time))
                break;
            if (StepFrame() == 0)
                return -1;
            // Only a fade-in can be cut short by skip input. A fade-out always runs to the end.
            if (show && CheckSkipInput(3) != 0)
                break;
        }
    }
    setAlpha(255);
    setVisible(show);
    return 0;
}

int CTgsFrame::RunScriptLoop(bool jumpAllowed, bool alreadyYielded)
{
    if (m_link == nullptr)
        return 1;
    // depth counts the modules entered by Call that have not yet been left, so a Leave inside one
    // returns to its caller instead of ending the loop.
    int r = alreadyYielded ? kSobYield : m_vm.Run();
    uint32_t depth = 0;
    while (true) {
        // A transfer request is read after every Run and cleared before it is acted on, so the
        // same request is never handled twice.
        const uint32_t request = g_ScriptTransferState;
        if (request == kTransferNone) {
            if (r == kSobYield) {
                if (StepFrame() == 0)
                    return -1;
                r = m_vm.Run();
                continue;
            }
            // With no request, any result other than a yield or a leave ends the loop with -1.
            if (r != kSobLeave)
                return -1;
            if (depth == 0)
                return 0;
            --depth;
            m_host.UnloadModule();
            m_vm.PopIp();
            r = m_vm.Run();
            continue;
        }
        if (request == kTransferReturn) {
            g_ScriptTransferState = kTransferNone;
            return -1;
        }
        if (request == kTransferCall) {
            g_ScriptTransferState = kTransferNone;
            // The instruction pointer is pushed before the load and popped again when the load
            // fails. This leaves the caller's stack as it was, and the call returns 1.
            m_vm.PushIp();
            if (m_host.LoadModule(g_ScriptTransferTarget, &m_vm) != 0) {
                m_link->ShowMessage(winapi::Utf8ToSjis("Call命令でスクリプトのロードに失敗").c_str());
                m_vm.PopIp();
                return 1;
            }
            ++depth;
        } else {
            g_ScriptTransferState = kTransferNone;
            // Jump replaces the current module without touching depth. Returns 3 when jumps are
            // not allowed, and 2 when the new module fails to load.
            if (!jumpAllowed) {
                m_link->ShowMessage(winapi::Utf8ToSjis("システムスクリプト中でJump命令は使用できません").c_str());
                return 3;
            }
            m_host.UnloadModule();
            if (m_host.LoadModule(g_ScriptTransferTarget, &m_vm) != 0) {
                m_link->ShowMessage(winapi::Utf8ToSjis("Jump命令でスクリプトのロードに失敗").c_str());
                return 2;
            }
        }
        r = m_vm.Run();
    }
}
