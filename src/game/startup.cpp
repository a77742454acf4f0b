// The game's start-up: decoders, archives, the application files, the save folder and the
// player's settings, in the order the game has always used.
#include <cstdio>
#include <cstring>
#include <memory>

#include "effects/effect_rows.h"
#include "files/gll_manager.h"
#include "files/kpk_archive.h"
#include "files/ogg_decoder.h"
#include "files/path_utils.h"
#include "files/read_stream.h"
#include "files/shell_dialogs.h"
#include "files/spi_plugin.h"
#include "game/game_app.h"
#include "game/thread_priority.h"
#include "winapi/kernel.h"
#include "winapi/registry.h"
#include "winapi/shell.h"
#include "winapi/text.h"

namespace {

// These are UTF-8 formats. Format turns them into Shift-JIS and fills the first %s with the folder
// and the second with the game's name. kBrowsePrompt has only one %s, which receives the name.
constexpr const char kCreateFailed[] =
    "%s\nセーブデータ作成フォルダの作成に失敗しました。\nセーブデータの作成、アプリケーション設定の保存を行うことができません。";
constexpr const char kAskSaveData[] =
    "%s\nに、「%s」のセーブデータを作成します。\n作成するセーブファイルと同名のファイルが存在する場合、\n上書きされる可能性があります。\nよろしいですか？";
constexpr const char kAskSettings[] =
    "%s\nに、「%s」の環境設定データを作成します。\n作成する設定ファイルと同名のファイルが存在する場合、上書きされます。\nよろしいですか？";
constexpr const char kMoveOrRename[] =
    "%s\nを移動させるか名前を変更して、セーブデータを保存できる状態にしてから、\n「%s」を再度、実行して下さい。";
constexpr const char kFolderMissing[] =
    "%s\nセーブデータ作成フォルダが見つかりません。\n新しくセーブデータ作成フォルダを設定しますか？";
constexpr const char kNoFolder[] =
    "セーブデータ作成フォルダが設定されていないため、ゲームを起動できません。";
constexpr const char kBrowsePrompt[] = "「%s」のセーブデータを作成するフォルダを選択して下さい。";

// A file and a folder both count as existing. Any attribute failure, including one caused by
// denied access, counts as absent.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Appends a backslash only when none ends the string: "C:\G" becomes "C:\G\", "C:\G\" is
// unchanged, and an empty string becomes "\".
std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder;
}

// The format is converted first, then scanned. Only "%s" is replaced; any other '%' is copied as
// is. The first %s receives a, and every later one receives b. The inserted text is not scanned
// again, so a "%s" inside a or b stays literal.
std::string Format(const char* utf8Format, const std::string& a, const std::string& b = std::string())
{
    const std::string format = winapi::Utf8ToSjis(utf8Format);
    std::string out;
    int which = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            out += which++ == 0 ? a : b;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The folder of a shell folder id, or empty.
std::string SpecialFolder(int csidl)
{
    // The buffer holds MAX_PATH characters. The TRUE argument asks the shell to create the folder
    // when it does not yet exist.
    char path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, path, csidl, TRUE))
        return std::string();
    return path;
}

} // namespace

// Gives the host's on-disk name for a Windows path, for use in messages. When the path cannot be
// resolved, it falls back to a plain UTF-8 conversion of the Windows path.
std::string CGameApp::HostPath(const std::string& windowsPath)
{
    std::string onDisk;
    return winapi::ResolvePath(windowsPath.c_str(), &onDisk) ? onDisk : winapi::SjisToUtf8(windowsPath);
}

// Reads a file relative to g_BaseFolder through the file manager. The checks run in this order:
// the base-folder failure, the path length, the open, the size, then the read. On failure, why
// receives the reason when it is non-null; on success, why is left untouched.
bool CGameApp::LoadGameFile(const char* name, std::vector<uint8_t>* out, std::string* why)
{
    char path[MAX_PATH] = {};
    int code = 0;
    std::string cause;
    const std::string full = std::string(g_BaseFolder) + name;
    auto fail = [&](const std::string& text) {
        if (why != nullptr)
            *why = text;
        return false;
    };
    // Once SetBaseFolder has failed, every read reports that cause instead of a misleading "not
    // found".
    if (!m_baseFolderTooLong.empty())
        return fail(m_baseFolderTooLong);
    // A full path of 260 characters is refused here; at most 259 are accepted.
    if (full.size() >= MAX_PATH)
        return fail(HostPath(full) + ": path too long (" + std::to_string(full.size()) + " characters; at most " +
                    std::to_string(MAX_PATH - 1) + ")");
    // The unique_ptr owns the stream, so it is freed on every return below.
    std::unique_ptr<CReadStream> stream(g_pFileManager->Open(name, path, &code, true));
    if (!stream) {
        // A file of the scripts' folder would have come from SCRIPT.KPK: its damage is the cause.
        if (!m_archiveFailure.empty() && std::strncmp(name, "SCRIPT\\", 7) == 0)
            return fail(m_archiveFailure);
        // The open code indexes this table. Codes 0 to 8 get their own text (code 3 reads "not
        // found"), and any other code, negative ones included, reads "cannot open".
        static const char* const kCauses[] = {"cannot open", "no decoder", "cannot open", "not found",
                                              "cannot open", "bad name", "cannot seek", "read failed",
                                              "out of memory"};
        const char* text = code >= 0 && code < 9 ? kCauses[code] : "cannot open";
        return fail(HostPath(full) + ": " + text);
    }
    const DWORD size = stream->GetSize();
    // The cap is 16u << 20 = 16,777,216 bytes. A larger file is refused before resize would
    // allocate for it.
    if (size > (16u << 20))
        return fail(HostPath(path) + ": larger than 16 MiB");
    out->resize(size);
    // A zero-size file succeeds with an empty out and no read. A short read fails, but out has
    // already been resized by then.
    if (size != 0 && stream->Read(out->data(), size) != size)
        return fail(HostPath(path) + ": read failed");
    return true;
}

// This only writes to stderr. Each caller shows its message box first.
void CGameApp::StartFailure(const char* what, const std::string& cause)
{
    std::fprintf(stderr, "tessaro: cannot read %s: %s\n", what, cause.c_str());
}

void CGameApp::MessageWithFolder(const char* utf8Format, const std::string& folder, uint8_t icon)
{
    ShowMessage(Format(utf8Format, folder, GetName()).c_str(), icon, GetDesktopWindow());
}

bool CGameApp::AskWithFolder(const char* utf8Format, const std::string& folder)
{
    return AskYesNo(Format(utf8Format, folder, GetName()).c_str(), 3, GetDesktopWindow());
}

// For example, name "Game" with an empty saveName gives "Game SaveData".
std::string CGameApp::SaveFolderName() const
{
    return m_info.saveName.empty() ? m_info.name + " SaveData" : m_info.saveName;
}

// Returns 0 on success. It returns 1 when KW_APP.SYS cannot be read or parsed or asks for a screen
// out of range, and 2 when KW_APP.INF fails. The buffers bytes and why are reused for both files.
// A successful first read leaves why empty, so a stale reason cannot carry over to the second
// file.
int CGameApp::LoadAppFiles()
{
    std::vector<uint8_t> bytes;
    std::string why;
    const std::string sysPath = HostPath(std::string(g_BaseFolder) + "SCRIPT\\KW_APP.SYS");
    if (!LoadGameFile("SCRIPT\\KW_APP.SYS", &bytes, &why) || !ParseAppSys(bytes.data(), bytes.size(), &m_description)) {
        Message("アプリケーション設定ファイルの読み込みに失敗", 4);
        // An empty why means the file was read but would not parse.
        StartFailure("application settings", why.empty() ? sysPath + ": damaged (wrong size or fields)" : why);
        return 1;
    }
    // The screen check below reads the m_options that this call fills, so the check must come
    // after it. A 0x480 screen is refused, and so is any side of kMaxScreenSide + 1 or more.
    ApplyAppDescription(&m_description, &m_options);
    // A screen no window can hold is refused here, where the file that asks for it is known.
    if (m_options.screenWidth == 0 || m_options.screenHeight == 0 || m_options.screenWidth > kMaxScreenSide ||
        m_options.screenHeight > kMaxScreenSide) {
        Message("アプリケーション設定ファイルの読み込みに失敗", 4);
        StartFailure("application settings", sysPath + ": screen " + std::to_string(m_options.screenWidth) + "x" +
                                                  std::to_string(m_options.screenHeight) + " is out of range (1 to " +
                                                  std::to_string(kMaxScreenSide) + " pixels a side)");
        return 1;
    }
    if (!LoadGameFile("SCRIPT\\KW_APP.INF", &bytes, &why) || !ParseAppInf(bytes.data(), bytes.size(), &m_info)) {
        Message("アプリケーション情報ファイルの読み込みに失敗", 4);
        StartFailure("application information",
                     why.empty() ? HostPath(std::string(g_BaseFolder) + "SCRIPT\\KW_APP.INF") + ": damaged" : why);
        return 2;
    }
    m_options.versionMajor = m_info.version[0];
    m_options.versionMinor = m_info.version[1];
    m_options.revision = m_info.version[2];
    SetAppStrings(m_info.name.c_str(), m_info.title.c_str(), m_info.notice.c_str(), m_info.web.c_str(),
                  m_info.saveName.c_str());
    // The save-mode byte changes from 1 to 0 only when the other byte is nonzero. Every other save
    // mode is left as it is.
    if (m_description.bytes[kSysMode1AsMode0] != 0 && m_description.bytes[kSysSaveMode] == 1)
        m_description.bytes[kSysSaveMode] = 0;
    return 0;
}

// Makes the folder ready to hold USER.CFG (a copy of the game's default one) → 0, or 3 when the
// player refused.
int CGameApp::PrepareUserFolder(const std::string& folder)
{
    // There are three cases. If the folder is missing, it is created; a failure is only reported,
    // and the copy is still tried. If the folder exists but has no USER.CFG, the player is asked
    // first, and a refusal returns 3. If both exist, the function returns 0 at once, so the
    // player's file is never overwritten.
    const std::string defaults = std::string(g_BaseFolder) + "USER.CFG";
    const std::string target = WithSlash(folder) + "USER.CFG";
    if (!Exists(folder)) {
        if (!CreateDirectoryA(folder.c_str(), nullptr))
            MessageWithFolder(kCreateFailed, folder, 4);
    } else if (!Exists(target)) {
        // Mode 2 uses the settings wording; every other mode uses the save-data wording.
        if (!AskWithFolder(SaveMode() == 2 ? kAskSettings : kAskSaveData, folder)) {
            MessageWithFolder(kMoveOrRename, folder, 1);
            return 3;
        }
    } else {
        return 0;
    }
    // The copy overwrites, and its failure is ignored; LoadUserCfg then reports that the file is
    // unreadable. Setting the attributes to normal clears any read-only flag the copy brought from
    // the game folder.
    CopyFileA(defaults.c_str(), target.c_str(), FALSE);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return 0;
}

// An empty folder reads the game folder's USER.CFG through LoadGameFile. Any other folder is read
// straight from disk by ReadWholeGameFile, which gives no reason text. That is why the message
// then falls back to "cannot read" or "damaged".
int CGameApp::LoadUserCfg(const std::string& folder)
{
    std::vector<uint8_t> bytes;
    std::string why;
    const std::string windowsPath = (folder.empty() ? std::string(g_BaseFolder) : WithSlash(folder)) + "USER.CFG";
    bool read = folder.empty() ? LoadGameFile("USER.CFG", &bytes, &why)
                               : ReadWholeGameFile(WithSlash(folder) + "USER.CFG", &bytes);
    // The frame is seeded with m_options before parsing. On success, m_options takes back whatever
    // the parse left there.
    m_settings.user.frame = m_options;
    if (!read || ParseUserCfg(bytes.data(), bytes.size(), &m_settings.user) != 0) {
        Message("環境設定ファイルの読み込みに失敗", 4);
        StartFailure("the player's settings",
                     !why.empty() ? why : HostPath(windowsPath) + (read ? ": damaged (wrong size)" : ": cannot read"));
        return 3;
    }
    m_options = m_settings.user.frame;
    const uint8_t* user = m_settings.user.user;
    // The sync flag is true only when the saved sync byte is 0.
    m_syncDisplayFlag = user[kUserSyncMode] == 0;
    m_settings.savedSyncMode = user[kUserSyncMode];
    m_settings.savedTimerFlag = user[kUserHighResTimer];
    return 0;
}

// Mode 2: the remembered folder, or a new one the player picks → 0, or 4.
int CGameApp::ChooseSaveFolder(std::string* folder, bool* chosen)
{
    // There are three paths. A remembered folder that still exists is used as is, and chosen stays
    // false. A remembered folder that is missing leads to a question, and a refusal returns 4. An
    // empty remembered folder goes straight to browsing, with no question.
    const std::string remembered = m_settings.user.chosenFolder;
    if (!remembered.empty()) {
        if (Exists(remembered)) {
            *folder = remembered;
            return 0;
        }
        if (!AskWithFolder(kFolderMissing, remembered)) {
            Message(kNoFolder, 2);
            return 4;
        }
    }
    char picked[MAX_PATH] = {};
    const std::string prompt = Format(kBrowsePrompt, GetName());
    // Browsing starts in the player's Documents folder.
    BrowseForFolder(nullptr, prompt.c_str(), SpecialFolder(CSIDL_PERSONAL).c_str(), picked);
    // Cancelling the browser leaves picked empty.
    if (picked[0] == '\0') {
        Message(kNoFolder, 2);
        return 4;
    }
    // For example, picking "D:\Games" gives "D:\Games\Game SaveData".
    std::string path = WithSlash(picked) + SaveFolderName();
    if (!Exists(path)) {
        if (!CreateDirectoryA(path.c_str(), nullptr)) {
            MessageWithFolder(kCreateFailed, path, 4);
            Message(kNoFolder, 2);
            return 4;
        }
    } else if (!AskWithFolder(kAskSaveData, path)) {
        MessageWithFolder(kMoveOrRename, path, 1);
        return 4;
    }
    // The new folder is stored in the settings, and chosen tells SetAppInfo to save them at once.
    m_settings.user.chosenFolder = path;
    *folder = path;
    *chosen = true;
    return 0;
}

void CGameApp::ReadInstallRecord()
{
    // This is reset first, so any failure below leaves m_installInfo at 0.
    m_installInfo = 0;
    std::vector<uint8_t> bytes;
    std::string key;
    uint8_t perUser = 0;
    if (!LoadGameFile("SET_UP.IFG", &bytes) || !ParseSetupIfg(bytes.data(), bytes.size(), &key, &perUser))
        return;
    // The stand-in keeps no per-user registries: the machine's uninstall key is read.
    const std::string path = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    uint8_t info[8] = {};
    DWORD size = sizeof info;
    // A value shorter than two bytes is ignored. Otherwise only the second byte is kept.
    if (RegQueryValueExA(handle, "RvkInstallInfo", nullptr, nullptr, info, &size) == ERROR_SUCCESS && size >= 2)
        m_installInfo = info[1];
    // The buffer is one byte larger than the size passed in, so a terminator always remains.
    // strnlen stops at the first NUL or at the byte count returned, whichever comes first.
    char source[513] = {};
    size = 512;
    if (RegQueryValueExA(handle, "RvkInstallSrcPath", nullptr, nullptr, reinterpret_cast<BYTE*>(source), &size) ==
        ERROR_SUCCESS)
        m_installSource.assign(source, strnlen(source, std::min<DWORD>(size, 512)));
    RegCloseKey(handle);
}

// Out-of-range values fall back to 0, and 0 then picks 1 or 2 by m_displayCapable. For example, a
// resolutionMethod of 5 on an incapable display becomes 0, then 2, which turns m_ddrawResolution
// on.
void CGameApp::ApplyDisplayOptions()
{
    AppConfig& c = m_settings.config;
    // Values from the file are checked here, where they are used.
    if (c.resolutionMethod > 2)
        c.resolutionMethod = 0;
    if (c.enlargedDrawing > 3)
        c.enlargedDrawing = 0;
    if (c.resolutionMethod == 0)
        c.resolutionMethod = m_displayCapable ? 1 : 2;
    if (c.enlargedDrawing == 0)
        c.enlargedDrawing = m_displayCapable ? 1 : 2;
    m_ddrawResolution = c.resolutionMethod == 2;
}

// Returns 0, or the code of the first step that fails. LoadAppFiles gives 1 or 2, a save folder
// name that escapes the player's folders gives 2, the user folder or its settings give 3, and the
// save folder gives 4. The KPK decoder is registered before the archives of step 9 are mounted.
int CGameApp::SetAppInfo()
{
    // 1-4. Decoders of images, archives and sounds, and the plug-ins of "plugin".
    RegisterBuiltinImageLoaders(*g_pGllManager);
    g_pGllManager->LoadFolder("plugin");
    g_pFileManager->RegisterDecoder(new CKpkDecoder, "KPK", "KPK format", 1, KpkAssistFunc, KpkAssistFunc2, nullptr);
    g_pFileManager->LoadDecoderFolder("plugin");
    RegisterOggDecoder(m_soundDecoders);
    m_soundDecoders.LoadFolder("plugin");
    LoadSPIFolder("plugin", true, true);
    // 5. Effects and long loads lower the game thread's priority while they run.
    InstallThreadPriorityHooks(true);
    // 6-7. The named transitions and the game's effect kinds.
    RegisterRows(m_transitions, GameTransitionRows());
    RegisterRows(m_objectKinds, GameEffectRows());
    // 8. "/L" names the game folder.
    const char* line = GetCommandLine();
    // Both reasons are cleared, so a repeated call does not keep the previous run's failures.
    m_baseFolderTooLong.clear();
    m_archiveFailure.clear();
    if (line != nullptr && line[0] == '/' && (line[1] == 'L' || line[1] == 'l') && SetBaseFolder(line + 2) != 0) {
        // The program's own folder stood in for it, and its files were reported missing.
        const size_t length = std::strlen(line + 2);
        // The limit shown is MAX_PATH - 2, which is 258 characters.
        m_baseFolderTooLong = HostPath(line + 2) + ": path too long (" + std::to_string(length) +
                              " characters; at most " + std::to_string(MAX_PATH - 2) + ")";
    }
    // 9. Archives: the patches, newest last, then the scripts.
    m_patches = 0;
    // Numbered patches are tried only after PATCH.KPK mounts, and the scan stops at the first gap.
    // With PATCH.KPK, PATCH2 and PATCH4 present, only the first two are mounted, and m_patches is
    // 2.
    if (g_pFileManager->Mount("PATCH.KPK", -2, false, true, nullptr) == 0) {
        m_patches = 1;
        for (int n = 2;; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "PATCH%d.KPK", n);
            if (g_pFileManager->Mount(name, -2, false, false, nullptr) != 0)
                break;
            ++m_patches;
        }
    }
    if (const int code = g_pFileManager->Mount("SCRIPT.KPK", -2, true, true, nullptr);
        code != ADL_OK && code != ADL_BAD_PATH) {
        const char* cause = code == 1   ? "archive damaged (not a KPK archive, or its index check failed)"
                            : code == 7 ? "archive damaged (header or index cut short)"
                            : code == 8 ? "out of memory"
                                        : "cannot open";
        m_archiveFailure = HostPath(std::string(g_BaseFolder) + "SCRIPT.KPK") + ": " + cause;
    }
    // 10-12. The application files.
    if (const int code = LoadAppFiles())
        return code;
    // 13-14. The folder of USER.CFG, and the settings in it.
    const uint8_t mode = SaveMode();
    // The name is checked only in modes 0, 2, 3 and 4, which join it onto a shell folder. Mode 1
    // and modes 5 and up never use it.
    const std::string name = SaveFolderName();
    // The name comes from the game's files: a "..", once joined, would put the player's settings
    // and saves anywhere on the disk.
    if (mode <= 4 && mode != 1 && !SaveFolderNameStaysInside(name)) {
        Message("アプリケーション情報ファイルの読み込みに失敗", 4);
        StartFailure("application information", HostPath(std::string(g_BaseFolder) + "SCRIPT\\KW_APP.INF") +
                                                    ": the save folder name leaves the player's folders");
        return 2;
    }
    // Modes 1 and 5 and up leave folder empty. LoadUserCfg then reads the game folder's USER.CFG,
    // and m_userFolder stays unset.
    std::string folder;
    if (mode == 0)
        folder = SpecialFolder(CSIDL_PERSONAL) + "\\" + name;
    else if (mode == 2 || mode == 3)
        folder = SpecialFolder(CSIDL_APPDATA) + "\\" + name;
    else if (mode == 4) {
        const std::string common = SpecialFolder(CSIDL_COMMON_APPDATA);
        folder = (common.empty() ? SpecialFolder(CSIDL_APPDATA) : common) + "\\" + name;
    }
    if (!folder.empty()) {
        if (PrepareUserFolder(folder) != 0)
            return 3;
        m_userFolder = WithSlash(folder);
    }
    if (LoadUserCfg(folder) != 0)
        return 3;
    // 15-16. The save folder.
    bool chosen = false;
    // Modes 0, 3 and 4 save beside USER.CFG. Mode 2 replaces the folder with the one the player
    // chose, while USER.CFG stays in the application-data folder.
    std::string save = folder;
    if (mode == 1) {
        // A failed creation is only reported, and the game still starts with this folder.
        save = std::string(g_BaseFolder) + "SAVEDATA";
        if (!Exists(save) && !CreateDirectoryA(save.c_str(), nullptr))
            MessageWithFolder(kCreateFailed, save, 4);
    } else if (mode >= 5) {
        save = g_BaseFolder;
    } else if (mode == 2) {
        if (ChooseSaveFolder(&save, &chosen) != 0)
            return 4;
    }
    // m_saveFolder always ends in a backslash. In modes 5 and up it is the game folder itself.
    m_saveFolder = WithSlash(save);
    std::vector<uint8_t> bytes;
    // APP_CFG.DAT is optional. A missing file leaves the config as it was, and the parse result is
    // not checked.
    if (ReadWholeGameFile(m_saveFolder + "APP_CFG.DAT", &bytes))
        ParseAppCfg(bytes.data(), bytes.size(), &m_settings.config);
    // 17. Start in a window when the settings say so.
    if (m_settings.config.startInWindow != 0 && m_options.requestedMode == 1)
        m_options.requestedMode = 2;
    // 18. The installer's record.
    ReadInstallRecord();
    // 19. A folder chosen now is remembered at once.
    if (chosen)
        SaveSettings(0);
    // 20. Display options derived from the settings.
    ApplyDisplayOptions();
    // By this point the settings are loaded and the folders are set, and the display options have
    // been derived from the config.
    return 0;
}
