/*
 * Types script messages into a text panel one character token at a time. CTypingTask is a timer
 * task: on each tick it pulls tokens from the panel's message reader and draws them into the
 * owning CTextObject. It moves between idle, typing, waiting-for-the-player, page-at-once and
 * finished phases. CTextObject builds the typing task and an optional wait-animation task on
 * demand in StartTyping, which also sets the name and voice lines before each message;
 * ControlTyping returns 1 until then. Every panel is listed in a live list under a recursive
 * mutex, so an object that goes away can be forgotten by all panels at once.
 */
#include "natives/text_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "controls/control_container.h"
#include "controls/toggle_button.h"
#include "display/app_frame.h"
#include "drawing/anim_task.h"
#include "drawing/cell_sheet.h"
#include "drawing/drawable.h"
#include "drawing/glyph_font.h"
#include "natives/game_app_link.h"
#include "natives/main_form.h"
#include "platform/action_map.h"
#include "platform/app_config.h"
#include "platform/input_manager.h"
#include "platform/mouse_device.h"
#include "platform/skip_key.h"
#include "platform/timer_manager.h"
#include "platform/timer_resolution.h"
#include "script/message_store.h"
#include "script/tagged_text.h"
#include "winapi/text.h"

namespace {

// A numeric tag's height is script text: kept where the panel can lay lines out.
constexpr int32_t kMaxFontHeight = 4096;
// Checked alongside kActionDecide by PlayerAsksToGoOn.
constexpr uint32_t kActionGoOn = 19;

// Returns a copy, or a default-built config when no global config exists yet.
AppConfig Settings() { return g_pAppConfig != nullptr ? *g_pAppConfig : AppConfig{}; }

// The text objects alive now, for the ends of what they link to.
std::recursive_mutex g_liveLock; // an end may report further ends (a cancelled animation)
// Each constructor adds its panel and each destructor removes it; ForgetEverywhere walks the list
// under g_liveLock.
std::vector<CTextObject*> g_live;

// Yields null when there is no app frame; IsSkipKeyDown is handed that null as is.
CInputSource* Keyboard() { return g_pAppFrame != nullptr ? g_pAppFrame->GetInput().GetKeyboard() : nullptr; }

// The character token the parser just passed, from before to its cursor.
std::string_view TokenAt(const CMessageStore& reader, size_t before)
{
    // Needs before <= the cursor: with before 10 and the cursor at 12, the view is the two body
    // bytes 10 and 11.
    return std::string_view(reader.Body()).substr(before, reader.ParseCursor() - before);
}

// Draws one character token as a C string of its own ("<<" stands for "<"); a keystroke of
// typing allocates nothing for it.
int DrawToken(CTextObject& owner, std::string_view token)
{
    // The replacement is a one-byte literal that is not '@', so it takes the in-place branch below
    // and reads from the literal's own terminated storage.
    if (token == "<<")
        token = "<";
    // A two-byte character, or one byte other than '@' (which reads on for its digits): the
    // drawing reads no byte past the token, so it reads the body in place.
    if ((token.size() == 2 && winapi::IsSjisLeadByte(static_cast<unsigned char>(token[0]))) ||
        (token.size() == 1 && token[0] != '@' && !winapi::IsSjisLeadByte(static_cast<unsigned char>(token[0])))) {
        // DrawNextChar gets a pointer to the pointer, so it reads from the current position and
        // may move it along.
        const char* p = token.data();
        return owner.DrawNextChar(&p);
    }
    // Other tokens, such as "@12" (size 3), get a terminated copy: tokens under 16 bytes are
    // copied into the stack buffer, longer ones into the string.
    char small[16];
    std::string large;
    const char* p = small;
    if (token.size() < sizeof small) {
        std::memcpy(small, token.data(), token.size());
        small[token.size()] = 0;
    } else {
        large.assign(token);
        p = large.c_str();
    }
    return owner.DrawNextChar(&p);
}

} // namespace

// --- CTypingTask ---

int32_t CTypingTask::Step(uint32_t now)
{
    // Typing advances only while the panel is shown; the task always reports 0.
    if (m_owner.IsVisible())
        Update(now);
    return 0;
}

// Begin resumes the clock paused here, so a finished message holds its clock until the next one
// starts.
void CTypingTask::PauseClockOnce()
{
    if (!IsPaused())
        Pause(TimerNow());
}

// The kind is kept so ControlTyping's loop can see which token stopped the typing.
void CTypingTask::EnterWait(int8_t kind)
{
    m_lastKind = kind;
    m_phase = kWaiting;
    m_owner.ShowWait();
}

// A base height of 0 means no height tag has changed the font since the last restore, so there is
// nothing to undo; the base is cleared even when the panel has no font.
void CTypingTask::RestoreFontHeight()
{
    if (m_baseHeight == 0)
        return;
    if (CGlyphFont* font = m_owner.Font()) {
        font->SetHeight(m_baseHeight);
        m_owner.UpdateLineMetrics();
    }
    m_baseHeight = 0;
}

void CTypingTask::ChangeFontHeight(int32_t change)
{
    CGlyphFont* font = m_owner.Font();
    if (font == nullptr)
        return;
    // Only the first change records the base, so changes do not add up: with base 24, a change of
    // -4 gives 20, and a later +6 gives 30, not 26.
    if (m_baseHeight == 0)
        m_baseHeight = std::abs(font->m_logFont.lfHeight);
    // Script text gives the sum: a zero height would leave the panel no line height.
    const int64_t height = std::clamp<int64_t>(int64_t{change} + m_baseHeight, 1, kMaxFontHeight);
    font->SetHeight(static_cast<int32_t>(height));
    m_owner.UpdateLineMetrics();
}

// Returns 1 with no reader or on an unknown token kind, else 0. With all false it stops after one
// drawn token; with all true it runs on until a wait, a page overflow or the end.
int CTypingTask::StepTokens(bool all)
{
    CMessageStore* reader = m_owner.Reader();
    if (reader == nullptr)
        return 1;
    // The overflow of the last call is turned into a fresh page only now, so the character put
    // back for it is drawn at the top of the new page.
    if (m_pageFull) {
        m_pageFull = 0;
        m_owner.NewPage();
    }
    for (;;) {
        const size_t before = reader->ParseCursor();
        const int kind = reader->ParseNextToken();
        switch (kind) {
        case 0: {
            const std::string_view ch = TokenAt(*reader, before);
            int result = 0;
            if (ch == "\\") {
                // A line that does not fit is the page's end; the break itself is used up.
                if (m_owner.NewLine())
                    result = 2;
            } else {
                result = DrawToken(m_owner, ch);
                // Puts the parser back before the character that did not fit, so it is read again
                // on the next page.
                if (result >= 1)
                    reader->SetParseCursor(before);
            }
            if (result >= 1) {
                m_pageFull = 1;
                // An overflow waits like a kind 3 token, and the player's go-on starts the new
                // page.
                EnterWait(3);
                return 0;
            }
            if (!all) {
                m_lastKind = 0;
                return 0;
            }
            break;
        }
        case 1:
        case 2:
        case 3:
            EnterWait(static_cast<int8_t>(kind));
            return 0;
        case 4:
            m_owner.NewPage();
            break;
        case 5:
            // m_finishedOnce makes the end pause the clock once per message; Begin clears it.
            if (!m_finishedOnce) {
                m_finishedOnce = 1;
                PauseClockOnce();
            }
            m_lastKind = 5;
            m_phase = kFinished;
            RestoreFontHeight();
            return 0;
        case 6:
            m_owner.DrawTextAt(reader->TagString().c_str(), -1, -1, true);
            if (!all) {
                m_lastKind = 0;
                return 0;
            }
            break;
        case 7:
            ChangeFontHeight(reader->TagValue());
            break;
        case 8:
            break;
        default:
            m_lastKind = -1;
            return 1;
        }
    }
}

// Types until a page overflow, a page-break token, the end, a drawn tag string or an unknown kind,
// skipping wait tokens 1 to 3. It always ends in kFinished with the clock paused, even when no
// reader exists.
void CTypingTask::TypeRestOfPage()
{
    CMessageStore* reader = m_owner.Reader();
    m_phase = kPageAtOnce;
    // The characters typed here are marked changed as one rectangle.
    struct HeldMarks {
        CTextObject& panel;
        explicit HeldMarks(CTextObject& p) : panel(p) { panel.HoldChangeMarks(); }
        ~HeldMarks() { panel.ReleaseChangeMarks(); }
        HeldMarks(const HeldMarks&) = delete;
        HeldMarks& operator=(const HeldMarks&) = delete;
    } held(m_owner);
    if (reader != nullptr) {
        if (m_pageFull) {
            m_pageFull = 0;
            m_owner.NewPage();
        }
        for (bool done = false; !done;) {
            const size_t before = reader->ParseCursor();
            const int kind = reader->ParseNextToken();
            switch (kind) {
            case 0: {
                const std::string_view ch = TokenAt(*reader, before);
                if (ch == "\\") {
                    if (m_owner.NewLine()) {
                        m_pageFull = 1;
                        done = true;
                    }
                } else {
                    if (DrawToken(m_owner, ch) >= 1) {
                        reader->SetParseCursor(before);
                        m_pageFull = 1;
                        done = true;
                    }
                }
                // Records 0 after every character token, whether or not that token ended the page.
                m_lastKind = 0;
                break;
            }
            case 1:
            case 2:
            case 3:
            case 8:
                break;
            case 4:
                m_lastKind = 4;
                done = true;
                break;
            case 5:
                m_lastKind = 5;
                RestoreFontHeight();
                done = true;
                break;
            case 6:
                m_owner.DrawTextAt(reader->TagString().c_str(), -1, -1, true);
                m_lastKind = 6;
                done = true;
                break;
            case 7:
                ChangeFontHeight(reader->TagValue());
                break;
            default:
                m_lastKind = -1;
                done = true;
                break;
            }
        }
    }
    // Stops StepTokens' end case from pausing again for this message.
    m_finishedOnce = 1;
    PauseClockOnce();
    m_phase = kFinished;
}

// Returns 1 unless the task is waiting; otherwise it hides the wait animation and lets typing go
// on.
int CTypingTask::Resume()
{
    if (m_phase != kWaiting)
        return 1;
    m_owner.HideWait();
    m_phase = kTyping;
    return 0;
}

// Checked in order: the skip key, which is ignored for unread text when noFastForwardUnread is
// set, or a linked toggle that is on, makes it type the rest of the page. Then finished or
// page-at-once phases do nothing, a go-on press with click-advance types up to the next wait, and
// a wait needs a go-on press.
void CTypingTask::Update(uint32_t now)
{
    const AppConfig s = Settings();
    if ((IsSkipKeyDown(Keyboard()) && (s.noFastForwardUnread == 0 || m_alreadyRead)) || m_owner.IsLinkedOn()) {
        if (m_phase != kFinished)
            TypeRestOfPage();
        return;
    }
    if (m_phase == kFinished || m_phase == kPageAtOnce)
        return;
    if (m_phase == kTyping && m_owner.GetClickAdvance() && CTextObject::PlayerAsksToGoOn()) {
        StepTokens(true);
        return;
    }
    if (m_phase == kWaiting) {
        if (!CTextObject::PlayerAsksToGoOn())
            return;
        m_owner.HideWait();
        m_phase = kTyping;
    }
    // The unsigned subtraction survives clock wraparound; with m_charTime 30 and m_lastTyped 1000,
    // a now of 1025 types nothing and 1031 types.
    if (m_typeAtOnce || now - m_lastTyped >= m_charTime) {
        m_phase = kTyping;
        // A nonzero no-wait setting makes each tick type all the way to the next wait instead of
        // one token.
        StepTokens(m_noWait != 0);
        m_lastTyped = now;
        m_typeAtOnce = 0;
    }
}

// Chooses the read or unread settings by whether the reader reports the message as already read;
// for example, read text takes readCharMs as its pace.
void CTypingTask::Begin(bool flag)
{
    const AppConfig s = Settings();
    CMessageStore* reader = m_owner.Reader();
    m_alreadyRead = reader != nullptr && reader->AlreadyRead() ? 1 : 0;
    m_noWait = m_alreadyRead ? s.readNoWait : s.unreadNoWait;
    m_charTime = m_alreadyRead ? s.readCharMs : s.unreadCharMs;
    // Fast-forward needs option28, already-read text and a true flag; AdvanceTyping passes true.
    m_fastForward = s.option28 != 0 && m_alreadyRead && flag ? 1 : 0;
    m_pageFull = 0;
    bool skipCounts = IsSkipKeyDown(Keyboard());
    CToggleButton* linked = m_owner.LinkedControl();
    if (!m_alreadyRead) {
        if (s.noFastForwardUnread != 0)
            skipCounts = false;
        if (linked != nullptr) {
            // For unread text with skipStopsAtUnread set, the linked toggle is disabled and
            // unchecked if on, so a running skip stops at unread text.
            if (s.skipStopsAtUnread == 0) {
                linked->SetEnabled(true);
            } else {
                linked->SetEnabled(false);
                if (m_owner.IsLinkedOn())
                    linked->SetChecked(false);
            }
        }
    } else {
        if (CTextObject::PlayerAsksToGoOn() || (g_pGameApp != nullptr && g_pGameApp->IsDialogBusy()))
            m_fastForward = 0;
        if (linked != nullptr)
            linked->SetEnabled(true);
    }
    // A finished text paused the clock: the new one runs again.
    if (IsPaused())
        Resume(TimerNow());
    m_finishedOnce = 0;
    if (m_fastForward || skipCounts || m_owner.IsLinkedOn()) {
        TypeRestOfPage();
        return;
    }
    // m_typeAtOnce makes the first Update type at once, whatever m_charTime is.
    m_phase = kIdle;
    m_typeAtOnce = 1;
}

// --- CTextObject ---

CTextObject::CTextObject(CMessageStore* reader, CTimerManager* tasks) : m_reader(reader), m_tasks(tasks)
{
    // Registers the panel so ForgetEverywhere reaches it.
    std::lock_guard lock(g_liveLock);
    g_live.push_back(this);
}

CTextObject::~CTextObject()
{
    {
        std::lock_guard lock(g_liveLock);
        std::erase(g_live, this);
    }
    // Cancels whichever tasks this panel still holds, through the manager they were added to.
    if (m_tasks != nullptr) {
        if (m_typing != nullptr)
            m_tasks->Cancel(m_typing);
        if (m_anim != nullptr)
            m_tasks->Cancel(m_anim);
    }
}

// Action-map presses count first; mouse button 0 counts only while the main form has no capture.
bool CTextObject::PlayerAsksToGoOn()
{
    if (g_pGameApp != nullptr)
        if (CActionMap* actions = g_pGameApp->GetActionMap())
            if (actions->IsPushed(kActionDecide) || actions->IsPushed(kActionGoOn))
                return true;
    if (g_pAppFrame == nullptr || g_MainForm.GetCapture() != nullptr)
        return false;
    CMouseDevice* mouse = g_pAppFrame->GetInput().GetMouse();
    return mouse != nullptr && mouse->IsPushed(0);
}

bool CTextObject::IsLinkedOn() const
{
    if (m_linked == nullptr)
        return false;
    const int state = m_linked->GetState();
    // Only these four states of the linked toggle count as on.
    return state == 3 || state == 4 || state == 5 || state == 7;
}

// m_waitShown keeps ShowWait and HideWait from repeating; each one switches the animation clock
// and the visibility of every drawable that uses the sheet.
void CTextObject::ShowWait()
{
    if (m_anim == nullptr || m_waitShown)
        return;
    m_anim->ResumeClock();
    if (m_sheet != nullptr)
        for (CDrawable* user : m_sheet->GetUsers())
            user->SetVisible(true);
    m_waitShown = 1;
}

void CTextObject::HideWait()
{
    if (m_anim == nullptr || !m_waitShown)
        return;
    m_anim->PauseClock();
    if (m_sheet != nullptr)
        for (CDrawable* user : m_sheet->GetUsers())
            user->SetVisible(false);
    m_waitShown = 0;
}

// The old animation task is cancelled; the next EnsureTasks builds a new one from the new sheet,
// if there is one.
void CTextObject::SetTypingAnimation(CCellSheet* sheet)
{
    if (m_anim != nullptr && m_tasks != nullptr)
        m_tasks->Cancel(m_anim);
    m_anim = nullptr;
    m_waitShown = 0;
    m_sheet = sheet;
}

void CTextObject::ForgetObject(const void* object)
{
    // The object comes in as an untyped address, so each link is compared as its CControl base
    // address.
    if (m_namePanel != nullptr && object == static_cast<const CControl*>(m_namePanel))
        m_namePanel = nullptr;
    if (m_linked != nullptr && object == static_cast<const CControl*>(m_linked))
        m_linked = nullptr;
    // A forgotten sheet also cancels the animation built from it.
    if (m_sheet != nullptr && object == m_sheet)
        SetTypingAnimation(nullptr);
}

void CTextObject::ForgetEverywhere(const void* object)
{
    // The lock is recursive because forgetting an object can cancel an animation, which may report
    // further ends back here on the same thread.
    std::lock_guard lock(g_liveLock);
    for (CTextObject* text : g_live)
        text->ForgetObject(object);
}

// Returns 1 without a reader or task manager, 2 if the typing task cannot be built or added, and 3
// if the animation cannot.
int CTextObject::EnsureTasks()
{
    if (m_reader == nullptr || m_tasks == nullptr)
        return 1;
    if (m_typing == nullptr) {
        auto* task = new (std::nothrow) CTypingTask(*this);
        if (task == nullptr)
            return 2;
        // A task the manager refused is still this code's to delete.
        if (m_tasks->Add(task, 0, 0, 0) != 0) {
            delete task;
            return 2;
        }
        m_typing = task;
        task->SetOwnerSlot(&m_typing);
    }
    if (m_sheet != nullptr && m_anim == nullptr) {
        auto* anim = new (std::nothrow) CAnimTask;
        if (anim == nullptr)
            return 3;
        if (anim->Setup(m_tasks, m_sheet, nullptr, 0, 0, 0, 0, nullptr) != 0) {
            // Setup may already have added the animation to the manager, so it is cancelled there;
            // otherwise it is deleted here.
            if (!m_tasks->Contains(anim))
                delete anim;
            else
                m_tasks->Cancel(anim);
            return 3;
        }
        m_anim = anim;
        anim->SetOwnerSlot(&m_anim);
        // Made hidden: shown at the first pause.
        m_waitShown = 1;
        HideWait();
    }
    return 0;
}

int CTextObject::StartTyping(bool flag)
{
    if (const int code = EnsureTasks(); code != 0)
        return code;
    // The font goes back to its base height before the new page, so the page starts with the base
    // line metrics.
    m_typing->RestoreFontHeight();
    NewPage();
    HideWait();
    if (!IsVisible())
        SetVisible(true);
    if (m_namePanel != nullptr) {
        char name[256] = {};
        // A length of 1 or less hides the name panel.
        const uint32_t length = m_reader->CopyLine(name, sizeof name, 1);
        if (length > 1) {
            m_namePanel->ResetTextCursor(true);
            m_namePanel->DrawTextAt(name, -1, -1, true);
            m_namePanel->SetVisible(true);
        } else {
            m_namePanel->SetVisible(false);
        }
    }
    m_voiceName[0] = '\0';
    // A call with no buffer only asks for the voice line's length; a line too long for m_voiceName
    // returns 2 before typing begins.
    const uint32_t voice = m_reader->CopyLine(nullptr, 0, 2);
    if (voice > sizeof m_voiceName)
        return 2;
    if (voice > 1)
        m_reader->CopyLine(m_voiceName, sizeof m_voiceName, 2);
    m_typing->Begin(flag);
    return 0;
}

// The true flag lets Begin fast-forward text that was already read when option28 is set.
int CTextObject::AdvanceTyping() { return StartTyping(true); }

// Returns 1 before StartTyping has built the task and 2 for an unknown code. Code 0 types to the
// next wait, 1 steps token by token, 2 types the rest of the page, and 3 resumes a wait.
int CTextObject::ControlTyping(int code)
{
    if (m_typing == nullptr)
        return 1;
    switch (code) {
    case 0:
        m_typing->StepTokens(true);
        return 0;
    case 1:
        // Bounded by the text: every step moves the reader on or stops at the end.
        while (m_typing->StepTokens(false) == 0 && m_typing->GetLastKind() < 2) {
        }
        return 0;
    case 2:
        m_typing->TypeRestOfPage();
        return 0;
    case 3:
        m_typing->Resume();
        return 0;
    default:
        return 2;
    }
}

// --- CTextObjectList ---

int CTextObjectList::AddTextObject(CTextObject** out, int x, int y, int width, int height, CGlyphFont* font,
                                   CGlyphFont* ruby, uint8_t maskChoice, uint32_t color, uint8_t alpha, int priority)
{
    *out = nullptr;
    // Every panel made here reads from the global script reader and runs its tasks on the global
    // object manager.
    auto* c = new (std::nothrow) CTextObject(g_pScriptTextObject, g_pObjectManager);
    if (c == nullptr)
        return -2;
    // A background is set only when the mask choice, color or alpha is nonzero.
    if (maskChoice || color || alpha)
        c->SetBackgroundColor(maskChoice, color, alpha, true);
    // When Create fails, the panel is deleted, and its destructor removes it from the live list.
    if (const int result = c->Create(Target(), priority, width, height, x, y, font, ruby, currentId); result != 0) {
        delete c;
        return result;
    }
    // Only a panel that was created is adopted and handed out; on any failure *out stays null.
    Adopt(c);
    *out = c;
    return 0;
}
