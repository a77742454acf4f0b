// CScriptHost's save files and saved state: the serialiser and its two-phase restore, the
// back-to-previous-choice snapshot, and the save and load of one slot's file.
#include <cstring>
#include <new>

#include "display/display_objects.h"
#include "display/image_object.h"
#include "display/screen.h"
#include "files/path_utils.h"
#include "files/safe_file_writer.h"
#include "natives/main_form.h"
#include "natives/save_file.h"
#include "natives/save_slots.h"
#include "natives/script_helpers.h"
#include "natives/script_host.h"
#include "platform/app_config.h"
#include "raster/image.h"
#include "script/message_window.h"
#include "script/tgs_frame.h"
#include "winapi/text.h"

namespace {

// Writes value as four bytes, low byte first, which is the order CheckStateParts and
// ApplyStateParts read the snapshot length back in; for example 0x01020304 becomes 04 03 02 01.
void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A save file is at most its header and a state of the largest unpacked length.
constexpr size_t kMaxSaveFile = savefile::kHeaderSize + savefile::kMaxUnpacked;

} // namespace

// ---- the serialised state ----

int CScriptHost::WriteState(std::vector<uint8_t>* out, bool textFlag)
{
    // The state is laid out as the variables, one flag byte, then (only when the flag is 1) the
    // text window's save, a four-byte snapshot length and the snapshot bytes, then the frame's
    // part. The result is -1 when the state is too large or memory runs out, and 1, 2 or 3 for the
    // part that failed.
    out->clear();
    // The sum is kept in 64 bits so the parts cannot wrap before the kMaxUnpacked test; the +1 is
    // the flag byte and the +4 is the snapshot length.
    uint64_t size = static_cast<uint64_t>(GetVariablesSaveSize(0, false)) + 1;
    if (textFlag)
        size += static_cast<uint64_t>(m_text.GetSaveSize()) + 4 + m_snapshot.size();
    if (g_pTgsFrame != nullptr)
        size += g_pTgsFrame->GetStateSize(textFlag);
    if (size > savefile::kMaxUnpacked)
        return -1;
    try {
        // The buffer is sized to the bound and zero-filled; each saver advances cursor and shrinks
        // left as it writes.
        out->assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    uint8_t* cursor = out->data();
    size_t left = out->size();
    int r = 0;
    if (SaveVariables(&cursor, &left, 0, false) != 0) {
        r = 1;
    } else {
        *cursor++ = textFlag ? 1 : 0;
        --left;
        if (textFlag) {
            // The left test keeps the length word and the snapshot inside the buffer before they
            // are written.
            if (m_text.Save(&cursor, &left) != 0 || left < 4 + m_snapshot.size()) {
                r = 2;
            } else {
                Put32(cursor, static_cast<uint32_t>(m_snapshot.size()));
                if (!m_snapshot.empty())
                    std::memcpy(cursor + 4, m_snapshot.data(), m_snapshot.size());
                cursor += 4 + m_snapshot.size();
                left -= 4 + m_snapshot.size();
            }
        }
        if (r == 0 && g_pTgsFrame != nullptr && g_pTgsFrame->SaveState(&cursor, &left, textFlag) != 0)
            r = 3;
    }
    // On failure the vector is emptied, so a caller never gets a partial state.
    if (r != 0) {
        out->clear();
        return r;
    }
    // The size was only an upper bound: the unused tail, left bytes long, is trimmed.
    out->resize(out->size() - left);
    return 0;
}

int CScriptHost::SerializeState(std::vector<uint8_t>* out, bool wantText)
{
    // Text parts go in only when the caller asks and the configuration's historyInSaves is set;
    // otherwise the flag byte is 0.
    const bool textFlag = wantText && g_pAppConfig != nullptr && g_pAppConfig->historyInSaves != 0;
    return WriteState(out, textFlag);
}

// Walks the layout WriteState writes without changing anything: 2 means the variables were
// refused, 3 means a missing or invalid flag byte (above 1), a bad text part, snapshot length or
// frame part.
int CScriptHost::CheckStateParts(const uint8_t* data, size_t size)
{
    const uint8_t* cursor = data;
    size_t left = size;
    if (CheckVariables(&cursor, &left) != 0)
        return 2;
    if (left < 1 || cursor[0] > 1)
        return 3;
    const bool textFlag = cursor[0] == 1;
    ++cursor;
    --left;
    if (textFlag) {
        if (m_text.CheckSaved(&cursor, &left) != 0 || left < 4)
            return 3;
        // cursor[3] is cast before the shift so a top byte of 0x80 or more is not shifted into the
        // sign bit of an int.
        const uint32_t n = cursor[0] | (cursor[1] << 8) | (cursor[2] << 16) | (static_cast<uint32_t>(cursor[3]) << 24);
        // left is at least 4 here, so left - 4 cannot wrap; a length past the remaining bytes is
        // refused before the skip.
        if (n > left - 4)
            return 3;
        cursor += 4 + n;
        left -= 4 + static_cast<size_t>(n);
    }
    if (g_pTgsFrame != nullptr && g_pTgsFrame->CheckState(&cursor, &left, textFlag) != 0)
        return 3;
    return 0;
}

// Same walk as CheckStateParts, but each part is loaded. Here a missing flag byte counts as 0,
// meaning no text. The snapshot is kept aside and replaces m_snapshot only after the frame's part
// loads.
int CScriptHost::ApplyStateParts(const uint8_t* data, size_t size)
{
    const uint8_t* cursor = data;
    size_t left = size;
    if (LoadVariables(&cursor, &left) != 0)
        return 2;
    // The text window starts over from the restored state.
    m_text.ResetDrawPosition();
    // With no byte left, textFlag is false and the cursor stays put.
    const bool textFlag = left >= 1 && cursor[0] == 1;
    if (left >= 1) {
        ++cursor;
        --left;
    }
    std::vector<uint8_t> snapshot;
    if (textFlag) {
        if (m_text.Load(&cursor, &left, true) != 0 || left < 4)
            return 3;
        const uint32_t n = cursor[0] | (cursor[1] << 8) | (cursor[2] << 16) | (static_cast<uint32_t>(cursor[3]) << 24);
        if (n > left - 4)
            return 3;
        try {
            snapshot.assign(cursor + 4, cursor + 4 + n);
        } catch (const std::bad_alloc&) {
            return 3;
        }
        cursor += 4 + n;
        left -= 4 + static_cast<size_t>(n);
    }
    if (g_pTgsFrame != nullptr && g_pTgsFrame->LoadState(&cursor, &left, textFlag) != 0)
        return 3;
    m_snapshot = std::move(snapshot);
    return 0;
}

// Checks every part, writes the current state, applies the new one, and re-applies the written
// state if applying fails. The result is 1 for no data, the check's code, 3 when the current state
// cannot be written, or the apply's code.
int CScriptHost::RestoreState(const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0)
        return 1;
    // Restoring used to apply the parts one after the other: a refused part left the game half
    // restored and the snapshot lost. Every owner checks its part first.
    const int checked = CheckStateParts(data, size);
    if (checked != 0)
        return checked;
    std::vector<uint8_t> before;
    // The current state is written with its text parts whatever the configuration says, so a
    // rollback also restores the text window and the snapshot.
    if (WriteState(&before, true) != 0)
        return 3;
    const int r = ApplyStateParts(data, size);
    if (r != 0 && !before.empty())
        ApplyStateParts(before.data(), before.size());
    return r;
}

// The snapshot is written without text parts, so it never holds an earlier snapshot; if writing
// fails, m_snapshot stays empty.
int CScriptHost::TakeStateSnapshot()
{
    m_snapshot.clear();
    std::vector<uint8_t> state;
    const int r = WriteState(&state, false);
    if (r == 0)
        m_snapshot = std::move(state);
    return r;
}

int CScriptHost::RestoreStateSnapshot()
{
    if (m_snapshot.empty())
        return -1;
    // The restore replaces m_snapshot on success; on failure the taken one goes back.
    std::vector<uint8_t> taken = std::move(m_snapshot);
    // A snapshot has flag byte 0, so a successful restore leaves m_snapshot empty, and a second
    // call then returns -1.
    m_snapshot.clear();
    const int r = RestoreState(taken.data(), taken.size());
    if (r != 0)
        m_snapshot = std::move(taken);
    return r;
}

// ---- save files ----

std::string CScriptHost::SaveTitle()
{
    // A scenario frame titles its saves with its own name text.
    if (g_pTgsFrame != nullptr)
        return savefile::CutText(g_pTgsFrame->NameText(), savefile::kTitleMax);
    // The title comes from the settings text cut to kTitleMax, or is empty when there is none.
    return SettingsText() != nullptr ? savefile::CutText(SettingsText(), savefile::kTitleMax) : std::string();
}

// Empty unless commentIsMessage is set. When a speaker or name is found, it is put in brackets on
// a line of its own ahead of the text, and the result is cut to kCommentMax.
std::string CScriptHost::SaveComment()
{
    if (g_pAppConfig == nullptr || g_pAppConfig->commentIsMessage == 0)
        return {};
    std::string text;
    if (g_pTgsFrame != nullptr) {
        const CMessageWindow* window = g_pTgsFrame->MessageWindow();
        if (window != nullptr)
            text.assign(window->PageText().begin(), window->PageText().end());
        const std::string& speaker = g_pTgsFrame->NameText();
        if (!speaker.empty())
            text = winapi::Sjis("【") + speaker + winapi::Sjis("】") + "\r\n" + text;
    } else {
        // Only when the script's comment cell asks for it.
        uint32_t cell = 0;
        const uint32_t address = static_cast<uint32_t>(SettingsWord(kSettingCommentCell));
        if (address == 0 || !Memory().Load32(address, &cell) || cell == 0)
            return {};
        // The first CopyLine call's result gives the string's size; the second call fills it, and
        // the resize cuts it at the first NUL.
        std::string name(m_text.CopyLine(nullptr, 0, 0), '\0');
        if (!name.empty()) {
            m_text.CopyLine(name.data(), name.size(), 0);
            name.resize(std::strlen(name.c_str()));
        }
        m_text.ExtractPlainText(&text, true);
        if (!name.empty())
            text = winapi::Sjis("【") + name + winapi::Sjis("】") + "\r\n" + text;
    }
    return savefile::CutText(text, savefile::kCommentMax);
}

// The source is the frame's first screen, or the surface named by the settings word; failing that,
// the display's frame image, then the main form's target. A picture named in the settings (under
// SYS\_) is used instead when it loads and stretches. The result is 2 when the thumbnail can't be
// made, 1 when there is no screen, and 4 when the stretch fails.
int CScriptHost::CaptureThumbnail(std::vector<uint8_t>* rows)
{
    CImage* screen = nullptr;
    std::string picture;
    if (g_pTgsFrame != nullptr) {
        CImageObject* object = g_pTgsFrame->Screen(0);
        screen = object != nullptr ? object->GetImage() : nullptr;
    } else {
        // Any surface with a canvas part; a stale handle finds none and the screen is taken.
        CImageObject* object = GetSurfaceCanvas(Object<CSurface>(static_cast<uint32_t>(SettingsWord(kSettingThumbnailObject))));
        if (object != nullptr)
            screen = object->GetImage();
        std::string_view name;
        const uint32_t address = static_cast<uint32_t>(SettingsWord(kSettingThumbnailName));
        if (address != 0 && Memory().Str(address, &name) && !name.empty())
        {
            char file[MAX_PATH] = {};
            // The name is cut to MAX_PATH - 1 bytes before GetFileName writes into the MAX_PATH
            // buffer.
            const std::string path(name.substr(0, MAX_PATH - 1));
            GetFileName(path.c_str(), file, false);
            picture = std::string("SYS\\_") + file;
        }
    }
    // Without an object of its own the host's screen is what the player sees.
    if (screen == nullptr && g_pDisplay != nullptr && g_pDisplay->GetFrameImage() != nullptr)
        screen = g_pDisplay->GetFrameImage()->GetImage();
    if (screen == nullptr && g_MainForm.GetTarget() != nullptr)
        screen = g_MainForm.GetTarget()->GetTarget();
    CImage thumbnail;
    if (thumbnail.Create(savefile::kThumbWidth, savefile::kThumbHeight, 32, 0) != 0)
        return 2;
    const SIZE size{savefile::kThumbWidth, savefile::kThumbHeight};
    CImage named;
    if (!picture.empty() && named.Load(picture.c_str(), nullptr, 0, 0) == 0 &&
        thumbnail.StretchCopy(&named, &size, 0, 0, nullptr, false) == 0) {
        savefile::ThumbnailFromImage(thumbnail, rows);
        return 0;
    }
    if (screen == nullptr || screen->GetBits() == nullptr)
        return 1;
    if (thumbnail.StretchCopy(screen, &size, 0, 0, nullptr, false) != 0)
        return 4;
    savefile::ThumbnailFromImage(thumbnail, rows);
    return 0;
}

// A negative slot takes the bank ring's next slot and advances the ring. The result is -1 for
// refused arguments, a name that can't be made, or a failed serialise or build; the thumbnail's
// own code; 6 when a state part fails; and 5 when the file can't be opened or committed.
int CScriptHost::SaveGame(int bank, int slot)
{
    // "%02d" gave a bank or slot past 99 another slot's name, and banks without a ring had no
    // slot to take for a negative one: both are refused before anything is written.
    if (bank < 0 || bank >= kSaveBanks || slot >= kSaveSlots || (slot < 0 && NextRingSlot(bank) < 0))
        return -1;
    savefile::Contents contents;
    const int captured = CaptureThumbnail(&contents.thumbnail);
    if (captured != 0)
        return captured;
    contents.title = SaveTitle();
    contents.comment = SaveComment();
    if (slot < 0) {
        slot = NextRingSlot(bank);
        AdvanceRing(bank);
    }
    std::vector<uint8_t> state;
    const int serialised = SerializeState(&state, true);
    // A positive code means a part failed; a negative one means the state was too large or memory
    // ran out.
    if (serialised > 0)
        return 6;
    if (serialised < 0)
        return -1;
    std::string name;
    if (MakeSaveFileName(&name, bank, slot) < 0)
        return -1;
    // The old file stays whole until the new one is complete on disk. The temporary file is made
    // while helpers still pack the state, so its path look-ups cost no wait.
    CReplacingFile file;
    int opened = 1;
    std::vector<uint8_t> bytes;
    // Build runs the callback while it packs; if the callback never runs, opened stays 1 and the
    // save fails with 5.
    if (!savefile::Build(contents, state.data(), state.size(), true, &bytes,
                         [&] { opened = file.Open(name.c_str()); }))
        return -1;
    if (opened != 0 || file.Commit(bytes.data(), bytes.size()) != 0)
        return 5;
    if (g_pAppConfig != nullptr) {
        g_pAppConfig->savedOnce = 1;
        if (bank == 0)
            g_pAppConfig->lastSlotBank0 = static_cast<uint8_t>(slot);
        else if (bank == 1)
            g_pAppConfig->lastSlotBank1 = static_cast<uint8_t>(slot);
    }
    return 0;
}

// One byte past the largest valid save is read, so a longer file keeps its extra byte and isn't
// cut to a size that looks valid. Parse and unpack codes pass through unchanged, and a failed
// restore becomes 4.
int CScriptHost::LoadGameFile(const char* name, size_t startOffset)
{
    if (name == nullptr || name[0] == '\0')
        return 1;
    std::vector<uint8_t> bytes;
    if (ReadFileHead(name, kMaxSaveFile + 1, &bytes, nullptr) != 0)
        return 1;
    savefile::View view;
    const int parsed = startOffset != 0 ? savefile::ParseFrom(bytes.data(), bytes.size(), startOffset, &view)
                                        : savefile::Parse(bytes.data(), bytes.size(), &view);
    if (parsed != 0)
        return parsed;
    std::vector<uint8_t> state;
    const int unpacked = savefile::Unpack(view, &state);
    if (unpacked != 0)
        return unpacked;
    return RestoreState(state.data(), state.size()) == 0 ? 0 : 4;
}

// A negative bank loads g_LoadFileName; otherwise any nonzero result from MakeSaveFileName refuses
// the load.
int CScriptHost::LoadGameSlot(int bank, int slot)
{
    if (bank < 0)
        return LoadGameFile(g_LoadFileName.c_str());
    std::string name;
    if (MakeSaveFileName(&name, bank, slot) != 0)
        return -1;
    return LoadGameFile(name.c_str());
}
