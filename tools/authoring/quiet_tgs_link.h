// The scenario frame without the game around it, for programs that run it alone (harnesses,
// benchmarks, tests): a form without input, and a link that answers everything with "nothing";
// a program overrides the answers it needs.
#pragma once

#include <cstdint>
#include <string>

#include "controls/control_container.h"
#include "script/tgs_host_link.h"

// Form with no action map, keyboard or mouse, whose cursor always reads (0, 0).
class CBareForm : public CControlContainer {
public:
    // Controls are removed while the derived form still exists, before the container's own
    // destructor runs.
    ~CBareForm() override { RemoveAllControls(); }
    void GetCursorPos(int* x, int* y) override { *x = *y = 0; }
    CActionMap* GetActionMap() override { return nullptr; }
    CInputSource* GetKeyboard() override { return nullptr; }
    CInputSource* GetMouse() override { return nullptr; }
};

// A bare form that keeps the result a control sets until it is taken once.
class CResultForm : public CBareForm {
public:
    void SetResult(int value) override { m_result = value; }
    // Hands back the last value given to SetResult and resets it to -1, so a second call returns
    // -1 until a control sets a result again.
    int TakeActivatedValue() override
    {
        const int v = m_result;
        m_result = -1;
        return v;
    }

private:
    // -1 stands for "no result yet".
    int m_result = -1;
};

// Link whose every answer is neutral: no input or pushes, time 0, question, save, load and
// snapshot calls fail with -1 or false, and waits and menu-group checks answer true.
class CQuietTgsLink : public CTgsHostLink {
public:
    int StepFrame() override { return 1; }
    uint32_t Now() override { return 0; }
    void HandleInput() override {}
    bool AdvancePushed() override { return false; }
    bool SkipKeyDown() override { return false; }
    bool SkipInputHeld() override { return false; }
    // Writes -1 into *slot and returns it, so slot must not be null.
    int MenuActionIndex(int* slot) override { return *slot = -1; }
    void GetMousePos(int* x, int* y) override { *x = *y = 0; }
    void ShowMessage(const char*) override {}
    // Answers true so a wait on a command ends at once instead of blocking.
    bool WaitCommandTaken(uint32_t) override { return true; }
    CControlContainer* Form() override { return form; }
    bool IsMenuGroupEnabled(int) override { return true; }
    uint8_t SettingsChanged() override { return 0; }
    void SetSettingsChanged(uint8_t) override {}
    int MouseAreaState() override { return 0; }
    uint8_t MenuCommandByte() override { return 0; }
    bool PostWindowCommand(uint32_t) override { return false; }
    bool PostQuestion(int, const std::string&) override { return false; }
    int QuestionAnswer() override { return -1; }
    bool IsThreaded() override { return false; }
    int32_t ScriptSetting6() override { return 0; }
    CControlSet* ScriptControls() override { return nullptr; }
    void ShowCaption(const char*) override {}
    bool IsCaptionBusy() override { return false; }
    CTimedTask* CaptionTask() override { return nullptr; }
    bool HasStateSnapshot() override { return false; }
    bool IsInterrupted() override { return false; }
    int SaveGame(int, int) override { return -1; }
    int LoadGameSlot(int, int) override { return -1; }
    int TakeStateSnapshot() override { return -1; }
    int RestoreStateSnapshot() override { return -1; }
    std::string SlotTitle(int, int) override { return {}; }
    int NextRingSlot(int) override { return 0; }
    int LastRingSlot(int) override { return 0; }
    int PlayBgm(int32_t, uint32_t, bool) override { return 0; }
    int32_t CurrentBgm() override { return 0; }
    // Clears the whole input record rather than leaving the caller's fields as they were.
    void ReadInput(TgsInput* in) override { *in = TgsInput{}; }
    bool CountsLateFrames() override { return false; }
    void SetLateFrameCounting(bool) override {}
    // Not owned by the link; Form() returns it as set by the program and null until then.
    CControlContainer* form = nullptr;
};
