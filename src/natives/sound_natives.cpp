/*
 * Script natives for sound, each reading its argument words from SobNativeArgs and returning one
 * 32-bit word to the script. Most natives read all of their words first and then check
 * args.Faulted() once, so a bad read aborts the call before any engine state changes. Work is then
 * passed to one of three globals, each checked for null first: the plug-in manager
 * (g_pSllManager), the sound list (g_pSoundList), or the sound player (g_pSoundManager), which
 * handles music, channels and voice. Individual sounds travel as host handles, turned back into
 * objects by Sound<T> and issued by Handle. Free-sound fades run on FadeTasks, and music, channel
 * and ducking fades run on MusicTasks.
 */
#include "natives/sound_natives.h"

#include <algorithm>
#include <string>

#include "files/sll_manager.h"
#include "files/wav_export.h"
#include "natives/game_app_link.h"
#include "natives/native_args.h"
#include "natives/script_host.h"
#include "platform/app_config.h"
#include "platform/timer_manager.h"
#include "sound/loaded_sound.h"
#include "sound/sound_device.h"
#include "sound/sound_fade_tasks.h"
#include "sound/sound_player.h"
#include "sound/stream_sound.h"

namespace {

// Value of an argument word that ReadMusicNames and NativeMusicCrossFade compare against before
// reading that word as a string.
constexpr uint32_t kNoFile = 65535;
// The plug-ins' argument block: at most this many words follow the type.
constexpr uint32_t kMaxAssistWords = 16;

// Reinterprets an engine int as the script's return word, so negative codes wrap modulo 2^32: -1
// reaches the script as 0xFFFFFFFF and -2 as 0xFFFFFFFE.
uint32_t Code(int value)
{
    return static_cast<uint32_t>(value);
}

template <class T>
T* Sound(SobNativeArgs& args, uint32_t k = 0)
{
    CScriptHostBase* host = NativeHost(args);
    // The handle is read before the fault check, so that check also covers this read.
    const uint32_t handle = args.U32(k);
    if (args.Faulted() || host == nullptr)
        return nullptr;
    return host->Object<T>(handle);
}

// The handle keeps the object's own kind, so that loaded-only natives find it.
template <class T>
uint32_t Handle(SobNativeArgs& args, T* sound)
{
    CScriptHostBase* host = NativeHost(args);
    // 0 is the failure handle that the create, copy and stream natives return when nothing was
    // made.
    return sound != nullptr && host != nullptr ? host->ObjectHandle(sound) : 0;
}

// Where the free sounds fade: the application's task list, else the sound manager's.
CTimerManager* FadeTasks()
{
    // The application task list wins when it exists. With neither global set this returns null,
    // and the sound's FadeIn/FadeOut receives that null.
    if (g_pTaskList != nullptr)
        return g_pTaskList;
    return g_pSoundManager != nullptr ? g_pSoundManager->GetTaskScheduler() : nullptr;
}

// Unlike FadeTasks this never uses g_pTaskList, so music and channel fades stay on the scheduler
// the manager owns.
CTimerManager* MusicTasks()
{
    return g_pSoundManager != nullptr ? g_pSoundManager->GetTaskScheduler() : nullptr;
}

uint8_t KindBit(int32_t kind)
{
    // Maps kind indexes 0, 1, 2 to bits 1, 2, 4, so kind 2 gives 4. Any other index gives 0, and
    // the setting natives treat 0 as "ignore".
    return kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 4 : 0;
}

// A file and its loop part (65535: none) as the manager's (main, intro): with a loop part the
// file is the intro and the loop part the piece that loops.
struct MusicNames {
    // The piece handed to the manager as main: the loop part when one is read, else the file.
    const char* main = nullptr;
    // Null unless a loop part was read, in which case it holds the file.
    const char* intro = nullptr;
    // True only when the loop word equals kNoFile. Callers then force looping on.
    bool noLoopPart = false;
};

// Example: file "a" with loop word 65535 gives main "a", intro null, noLoopPart true. File "a"
// with loop "b" gives main "b", intro "a". If the loop word is not 65535 but still reads as a null
// string, main is "a" with no intro, yet noLoopPart stays false, so the caller's loop flag
// decides.
MusicNames ReadMusicNames(SobNativeArgs& args, uint32_t fileWord, uint32_t loopWord)
{
    MusicNames names;
    const char* file = NativeOptionalString(args, fileWord);
    // The loop word is tested as a raw number first, so the value 65535 is never read as a string.
    names.noLoopPart = args.U32(loopWord) == kNoFile;
    const char* loopPart = names.noLoopPart ? nullptr : NativeOptionalString(args, loopWord);
    if (loopPart != nullptr) {
        names.main = loopPart;
        names.intro = file;
    } else {
        names.main = file;
    }
    return names;
}

} // namespace

uint32_t NativeSoundStreamOff(SobNativeArgs& args)
{
    // The word is truncated to 8 bits. 0 and 1 set the flag directly, and 2..255 restore the
    // application's default, which is false when there is no application. 256 truncates to 0 and
    // turns the flag off.
    const uint8_t value = static_cast<uint8_t>(args.U32(0));
    if (args.Faulted() || g_pSllManager == nullptr)
        return 0;
    if (value <= 1)
        g_pSllManager->SetStreamOff(value != 0);
    else
        g_pSllManager->SetStreamOff(g_pGameApp != nullptr && g_pGameApp->GetStreamOffDefault());
    return 0;
}

// Plug-ins run code: only files and folders in the roots load (elsewhere a bad path).
uint32_t NativeSoundLoadPlugin(SobNativeArgs& args)
{
    std::string path;
    // The path is resolved before the fault check, so a fault from reading it is caught by the
    // same test.
    const bool rooted = NativeRootedPath(args, 0, &path);
    if (args.Faulted() || g_pSllManager == nullptr)
        return SLL_FAILED;
    // A path outside the roots gives 1 without touching the manager. A fault or a missing manager
    // gives SLL_FAILED.
    return rooted ? Code(g_pSllManager->LoadPlugin(path.c_str())) : 1;
}

uint32_t NativeSoundLoadFolder(SobNativeArgs& args)
{
    std::string path;
    const bool rooted = NativeRootedPath(args, 0, &path);
    // Every failure here, including an unrooted path, returns -1 (0xFFFFFFFF).
    if (args.Faulted() || g_pSllManager == nullptr || !rooted)
        return Code(-1);
    return Code(g_pSllManager->LoadFolder(path.c_str()));
}

uint32_t NativeSoundUnload(SobNativeArgs& args)
{
    const int32_t type = args.I32(0);
    if (args.Faulted() || g_pSllManager == nullptr)
        return 0;
    // -1 unloads all types. Any other value is passed on as a DWORD, so -2 becomes type
    // 0xFFFFFFFE.
    if (type == -1)
        g_pSllManager->UnloadAll();
    else
        g_pSllManager->UnloadType(static_cast<DWORD>(type));
    return 0;
}

// The words after the type go to the plug-in as a block of 16 (those past script memory read
// as 0); what it writes comes back to the words that lie in memory.
uint32_t NativeSoundAssist(SobNativeArgs& args)
{
    const DWORD type = args.U32(0);
    if (args.Faulted())
        return 0;
    PluginAssistFunc assist = g_pSllManager != nullptr ? g_pSllManager->GetAssistFunc2ByType(type) : nullptr;
    // -2 tells the script that no assist function exists for this type.
    if (assist == nullptr)
        return Code(-2);
    // The block starts zeroed, so words that can't be loaded reach the plug-in as 0.
    uint32_t block[kMaxAssistWords] = {};
    bool present[kMaxAssistWords] = {};
    for (uint32_t i = 0; i < kMaxAssistWords; ++i) {
        const uint64_t at = static_cast<uint64_t>(args.Address()) + 4 * (i + 1);
        // The bound keeps each four-byte word inside the 32-bit address space. With Address
        // 0xFFFFFFF0 and i = 3, at is 0x100000000, so that word and all later ones are marked
        // absent and stay 0.
        present[i] = at <= UINT32_MAX - 3 && args.Memory().Load32(static_cast<uint32_t>(at), &block[i]);
    }
    // The plug-in may overwrite any of the 16 words, and its return value becomes the native's
    // result unchanged.
    const DWORD result = assist(block);
    for (uint32_t i = 0; i < kMaxAssistWords; ++i)
        if (present[i])
            args.Memory().Store32(args.Address() + 4 * (i + 1), block[i]);
    return result;
}

uint32_t NativeSoundClear(SobNativeArgs&)
{
    if (g_pSoundList != nullptr)
        g_pSoundList->ClearSounds();
    return 0;
}

uint32_t NativeSoundCreate(SobNativeArgs& args)
{
    const char* name = NativeOptionalString(args, 0);
    const int32_t mode = args.I32(1);
    // A missing name gives handle 0 without calling the list; mode passes through unchecked.
    if (args.Faulted() || g_pSoundList == nullptr || name == nullptr)
        return 0;
    CLoadedSound* sound = nullptr;
    g_pSoundList->CreateSound(&sound, name, mode);
    return Handle(args, sound);
}

uint32_t NativeSoundCopy(SobNativeArgs& args)
{
    CSoundBuffer* source = Sound<CSoundBuffer>(args);
    if (args.Faulted() || source == nullptr || g_pSoundList == nullptr)
        return 0;
    // Streamed sources give 2 and are never copied. The CLoadedSound cast below is reached only
    // for buffers that are not streamed.
    if (source->IsStreamed())
        return 2;
    CLoadedSound* sound = nullptr;
    g_pSoundList->CreateSoundCopy(&sound, static_cast<CLoadedSound*>(source));
    return Handle(args, sound);
}

uint32_t NativeSoundStream(SobNativeArgs& args)
{
    const char* name = NativeOptionalString(args, 0);
    if (args.Faulted() || g_pSoundList == nullptr || name == nullptr)
        return 0;
    CStreamSound* sound = nullptr;
    // A plain stream is created with a null loop name; NativeSoundStreamLoop passes its own loop
    // name, which may also be null.
    g_pSoundList->CreateStream(&sound, name, nullptr);
    return Handle(args, sound);
}

uint32_t NativeSoundStreamLoop(SobNativeArgs& args)
{
    const char* name = NativeOptionalString(args, 0);
    const char* loopName = NativeOptionalString(args, 1);
    if (args.Faulted() || g_pSoundList == nullptr || name == nullptr)
        return 0;
    CStreamSound* sound = nullptr;
    g_pSoundList->CreateStream(&sound, name, loopName);
    return Handle(args, sound);
}

uint32_t NativeSoundDestroy(SobNativeArgs& args)
{
    CScriptHostBase* host = NativeHost(args);
    // Word 0 is the script address of a cell that holds the handle, not the handle itself, so the
    // native can clear the script's variable.
    const uint32_t cell = args.U32(0);
    uint32_t handle = 0;
    if (args.Faulted())
        return 0;
    // An unreadable cell counts as an argument fault, marked here because no args reader saw it.
    if (!args.Memory().Load32(cell, &handle)) {
        args.MarkFault();
        return 0;
    }
    // 1 means the cell already held handle 0; 2 means the handle resolves to no sound or there is
    // no sound list.
    if (handle == 0)
        return 1;
    CSoundBuffer* sound = host != nullptr ? host->Object<CSoundBuffer>(handle) : nullptr;
    if (sound == nullptr || g_pSoundList == nullptr)
        return 2;
    const int result = g_pSoundList->DestroySound(sound);
    // The cell is zeroed only on success (0), so a failed destroy leaves the script's handle in
    // place.
    if (result == 0)
        args.Memory().Store32(cell, 0);
    return Code(result);
}

// Defines a native that resolves word 0 as a sound and calls one method with no arguments.
// Sound<T> returns null on a fault, so a fault and a bad handle both give NULL_RESULT through
// Code, here 0xFFFFFFFF.
#define TESSARO_SOUND_CALL(NAME, CALL, NULL_RESULT)       \
    uint32_t NAME(SobNativeArgs& args)                    \
    {                                                     \
        CSoundBuffer* sound = Sound<CSoundBuffer>(args);  \
        if (sound == nullptr)                             \
            return Code(NULL_RESULT);                     \
        return Code(static_cast<int>(sound->CALL));       \
    }

// Play, looped play, pause, resume and stop, each returning the method's result as an int word.
TESSARO_SOUND_CALL(NativeSoundPlay, Play(), -1)
TESSARO_SOUND_CALL(NativeSoundPlayLooped, PlayLooped(), -1)
TESSARO_SOUND_CALL(NativeSoundPause, Pause(), -1)
TESSARO_SOUND_CALL(NativeSoundResume, Resume(), -1)
TESSARO_SOUND_CALL(NativeSoundStop, Stop(), -1)
#undef TESSARO_SOUND_CALL

uint32_t NativeSoundFadeIn(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const uint32_t duration = args.U32(1);
    const bool looped = args.U32(2) != 0;
    // -2 covers both a fault and an unknown handle. The duration and looped flag go to the sound
    // unchanged.
    if (args.Faulted() || sound == nullptr)
        return Code(-2);
    return Code(sound->FadeIn(FadeTasks(), duration, looped));
}

uint32_t NativeSoundFadeOut(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const uint32_t duration = args.U32(1);
    if (args.Faulted() || sound == nullptr)
        return Code(-2);
    return Code(sound->FadeOut(FadeTasks(), duration));
}

uint32_t NativeSoundPauseAll(SobNativeArgs&)
{
    if (g_pSoundList != nullptr)
        g_pSoundList->PauseAllSounds();
    return 0;
}

uint32_t NativeSoundResumeAll(SobNativeArgs&)
{
    if (g_pSoundList != nullptr)
        g_pSoundList->ResumeAllSounds();
    return 0;
}

uint32_t NativeSoundStopAll(SobNativeArgs&)
{
    if (g_pSoundList != nullptr)
        g_pSoundList->StopAllSounds();
    return 0;
}

uint32_t NativeSoundSetPosition(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const uint32_t ms = args.U32(1);
    // Here -1 is the failure code, unlike the fade natives.
    if (args.Faulted() || sound == nullptr)
        return Code(-1);
    return Code(sound->SetPositionMs(ms));
}

uint32_t NativeSoundGetFormat(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    // The out cells are checked before GetFormat runs, so the three stores below only go to cells
    // the check accepted.
    if (!NativeOutCellsOk(args, 1, 3) || sound == nullptr)
        return Code(-1);
    int channels = 0, rate = 0, bits = 0;
    // The three values are stored whatever the result. The locals start at 0, so any value
    // GetFormat leaves unset reads back as 0.
    const int result = sound->GetFormat(&channels, &rate, &bits);
    NativeStoreOutCell(args, 1, Code(channels));
    NativeStoreOutCell(args, 2, Code(rate));
    NativeStoreOutCell(args, 3, Code(bits));
    return Code(result);
}

uint32_t NativeSoundLength(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    // A bad handle gives 0, the same as a sound of zero length.
    return sound != nullptr ? sound->GetLengthMs() : 0;
}

uint32_t NativeSoundPosition(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    return sound != nullptr ? sound->GetPositionMs() : 0;
}

uint32_t NativeSoundIsPlaying(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    if (!NativeOutCellsOk(args, 1, 2) || sound == nullptr)
        return 0;
    DWORD play = 0, write = 0;
    // The play and write positions are stored even when the sound is not playing; the return value
    // alone gives the playing state.
    const bool playing = sound->IsPlaying(&play, &write);
    NativeStoreOutCell(args, 1, play);
    NativeStoreOutCell(args, 2, write);
    return playing ? 1 : 0;
}

uint32_t NativeSoundSetVolume(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const int32_t volume = args.I32(1);
    // -2 on failure, whereas pan and frequency use -1.
    if (args.Faulted() || sound == nullptr)
        return Code(-2);
    return Code(sound->SetVolume(volume));
}

uint32_t NativeSoundSetPan(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const int32_t pan = args.I32(1);
    if (args.Faulted() || sound == nullptr)
        return Code(-1);
    return Code(sound->SetPan(pan));
}

uint32_t NativeSoundSetFrequency(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const uint32_t hz = args.U32(1);
    if (args.Faulted() || sound == nullptr)
        return Code(-1);
    return Code(sound->SetFrequency(hz));
}

uint32_t NativeSoundChange(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    const int32_t volume = args.I32(1), pan = args.I32(2), frequency = args.I32(3);
    if (args.Faulted() || sound == nullptr)
        return Code(-1);
    // Volume, pan and frequency are set in one call, with -1 for a fault or bad handle.
    return Code(sound->ChangeVolPanFreq(volume, pan, frequency));
}

uint32_t NativeSoundVolPanFreq(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    // As in GetFormat, the out cells are checked first and filled whatever GetVolPanFreq returns.
    // A negative volume or pan comes back as its two's complement word.
    if (!NativeOutCellsOk(args, 1, 3) || sound == nullptr)
        return Code(-1);
    int32_t volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;
    const int result = sound->GetVolPanFreq(&volume, &pan, &frequency);
    NativeStoreOutCell(args, 1, Code(volume));
    NativeStoreOutCell(args, 2, Code(pan));
    NativeStoreOutCell(args, 3, frequency);
    return Code(result);
}

uint32_t NativeSoundDataBytes(SobNativeArgs& args)
{
    CSoundBuffer* sound = Sound<CSoundBuffer>(args);
    // A bad handle gives 0.
    return sound != nullptr ? sound->GetDataBytes() : 0;
}

// Streams and other words answer 0.
uint32_t NativeSoundSample(SobNativeArgs& args)
{
    // Resolving as CLoadedSound rather than CSoundBuffer is what makes stream handles give null
    // here.
    CLoadedSound* sound = Sound<CLoadedSound>(args);
    const uint32_t offset = args.U32(1);
    if (args.Faulted() || sound == nullptr)
        return 0;
    return Code(sound->GetSample(offset));
}

uint32_t NativeSoundLevel(SobNativeArgs& args)
{
    CLoadedSound* sound = Sound<CLoadedSound>(args);
    const uint32_t offset = args.U32(1), scale = args.U32(2);
    if (args.Faulted() || sound == nullptr)
        return 0;
    // GetLevel's result is returned directly, without going through Code.
    return sound->GetLevel(offset, scale);
}

// The WAV file must lie in the roots (elsewhere: 1, bad arguments).
uint32_t NativeSoundToWav(SobNativeArgs& args)
{
    const char* source = NativeOptionalString(args, 0);
    std::string destination;
    const bool rooted = NativeRootedPath(args, 1, &destination);
    // A fault gives 0, while a missing source or an unrooted destination gives 1, so the script
    // can tell them apart.
    if (args.Faulted())
        return 0;
    if (source == nullptr || !rooted)
        return 1;
    // The plug-in manager is passed as is, including when it is null.
    return Code(ConvertSoundToWav(source, destination.c_str(), g_pSllManager));
}

uint32_t NativeSoundSetting(SobNativeArgs& args)
{
    // All five words are read before the fault check, even though each code uses only some of
    // them.
    const int32_t code = args.I32(0), a = args.I32(1), b = args.I32(2), c = args.I32(3), d = args.I32(4);
    CSoundPlayer* m = g_pSoundManager;
    if (args.Faulted() || m == nullptr)
        return 0;
    switch (code) {
    case 0: m->EnableMusic(a != 0, false); break;
    // b is truncated to 8 bits and used as a kind mask directly; code 2 below instead takes one
    // kind index.
    case 1: m->SetKindEnabled(a != 0, static_cast<uint8_t>(b), c != 0, d != 0); break;
    case 2:
        // Only kind indexes 0–2 are applied. For example a = 1 toggles bit 2, and a = 5 does
        // nothing.
        if (KindBit(a) != 0)
            m->SetKindEnabled(b != 0, KindBit(a), false, false);
        break;
    case 3:
        // Index 0, 1 or 2 selects one of the three default-volume fields, and any other index is
        // ignored.
        if (a == 0)
            m->m_defaultVolume1 = b;
        else if (a == 1)
            m->m_defaultVolume2 = b;
        else if (a == 2)
            m->m_defaultVolume4 = b;
        break;
    case 4:
        // a picks the target: 0 for the enable mask (b truncated to 8 bits), 1 for the master
        // volume, 2 for the voice master volume.
        if (a == 0)
            m->SetEnableMask(static_cast<uint8_t>(b), c != 0);
        else if (a == 1)
            m->SetMasterVolume(b, c != 0);
        else if (a == 2)
            m->SetVoiceMasterVolume(b);
        break;
    // Unknown codes are ignored, and this native returns 0 in every case.
    default: break;
    }
    return 0;
}

uint32_t NativeSoundGetSetting(SobNativeArgs& args)
{
    const int32_t code = args.I32(0), a = args.I32(1);
    CSoundPlayer* m = g_pSoundManager;
    if (args.Faulted() || m == nullptr)
        return 0;
    // Mirrors the setter's codes. Code 1 has no getter and falls to default, so it returns 0 like
    // any unknown code or index.
    switch (code) {
    case 0: return m->GetMusicEnabled();
    case 2: return KindBit(a) != 0 ? m->GetKindEnabled(KindBit(a)) : 0;
    case 3: return Code(a == 0 ? m->m_defaultVolume1 : a == 1 ? m->m_defaultVolume2 : a == 2 ? m->m_defaultVolume4 : 0);
    case 4: return Code(a == 0 ? m->GetMasterMask() : a == 1 ? m->GetMasterVolume() : a == 2 ? m->GetVoiceMasterVolume() : 0);
    default: return 0;
    }
}

uint32_t NativeSoundKindVolume(SobNativeArgs& args)
{
    // The kind mask is truncated to 8 bits, so 0x103 reaches the manager as 0x03.
    const uint8_t kinds = static_cast<uint8_t>(args.U32(0));
    const bool loopsOnly = args.U32(1) != 0;
    const int32_t volume = args.I32(2);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        g_pSoundManager->SetKindVolume(volume, loopsOnly, kinds);
    return 0;
}

// A scale the script sets ends the voice ducking.
uint32_t NativeMusicVolume(SobNativeArgs& args)
{
    const int32_t volume = args.I32(0), scale = args.I32(1);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        g_pSoundManager->SetMusicVolume(volume, scale, true);
    return 0;
}

uint32_t NativeMusicPan(SobNativeArgs& args)
{
    const int32_t pan = args.I32(0);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        g_pSoundManager->SetMusicPan(pan);
    return 0;
}

uint32_t NativeMusicPlay(SobNativeArgs& args)
{
    const MusicNames names = ReadMusicNames(args, 0, 1);
    // Looping is forced on when the loop word is kNoFile. Example: words ("a", 65535, 0) play "a"
    // looped.
    const bool loop = names.noLoopPart || args.U32(2) != 0;
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 0;
    return Code(g_pSoundManager->PlayMusic(names.main, names.intro, loop));
}

uint32_t NativeMusicStop(SobNativeArgs&)
{
    if (g_pSoundManager != nullptr)
        g_pSoundManager->StopMusic();
    return 0;
}

uint32_t NativeMusicPause(SobNativeArgs&)
{
    if (g_pSoundManager != nullptr)
        g_pSoundManager->PauseMusic();
    return 0;
}

uint32_t NativeMusicResume(SobNativeArgs&)
{
    if (g_pSoundManager != nullptr)
        g_pSoundManager->ResumeMusic();
    return 0;
}

// The music and channel fades run on the manager's scheduler (the frame's task list the host
// gave it), where the manager cancels them.
uint32_t NativeMusicFade(SobNativeArgs& args)
{
    const int32_t target = args.I32(0);
    const uint32_t time = args.U32(1);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        CMusicFadeTask::Start(MusicTasks(), g_pSoundManager, g_pSoundManager->GetActiveSlot(), target, time);
    return 0;
}

uint32_t NativeMusicFadeIn(SobNativeArgs& args)
{
    const uint32_t time = args.U32(0);
    // The words are shifted by one from NativeMusicPlay: time first, names at 1 and 2, the loop
    // flag at 3.
    const MusicNames names = ReadMusicNames(args, 1, 2);
    const bool loop = names.noLoopPart || args.U32(3) != 0;
    if (!args.Faulted() && g_pSoundManager != nullptr)
        CMusicFadeInTask::Start(MusicTasks(), g_pSoundManager, g_pSoundManager->GetActiveSlot(), names.main,
                                names.intro, loop, time);
    return 0;
}

uint32_t NativeMusicFadeOut(SobNativeArgs& args)
{
    const uint32_t time = args.U32(0);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        CMusicFadeOutTask::Start(MusicTasks(), g_pSoundManager, g_pSoundManager->GetActiveSlot(), time);
    return 0;
}

uint32_t NativeMusicCrossFade(SobNativeArgs& args)
{
    const uint32_t time = args.U32(0);
    const char* file = NativeOptionalString(args, 1);
    // A kNoFile in word 2 selects defaults, which skips reading the loop part from word 3 and also
    // defaults the overlap.
    const bool defaults = args.U32(2) == kNoFile;
    const char* loopPart = defaults ? nullptr : NativeOptionalString(args, 3);
    const uint32_t overlapWord = args.U32(4);
    const int32_t value = args.I32(5);
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 0;
    // Example: time 1000 with word 2 = 65535 starts the crossfade with value -1 and overlap 1000;
    // with both words normal, word 5 and word 4 go through.
    const bool defaultOverlap = defaults || overlapWord == kNoFile;
    // The same main/intro swap as ReadMusicNames: with a loop part, the file becomes the intro.
    const char* main = loopPart != nullptr ? loopPart : file;
    const char* intro = loopPart != nullptr ? file : nullptr;
    CMusicCrossFadeTask::Start(MusicTasks(), g_pSoundManager, main, intro, defaultOverlap ? -1 : value, time,
                               defaultOverlap ? time : overlapWord);
    return 0;
}

uint32_t NativeMusicPlaying(SobNativeArgs&)
{
    return g_pSoundManager != nullptr && g_pSoundManager->IsMusicPlaying() ? 1 : 0;
}

uint32_t NativeMusicFadeState(SobNativeArgs&)
{
    // The manager's fade-state field is returned raw, or 0 without a manager.
    return g_pSoundManager != nullptr ? g_pSoundManager->m_musicFadeState : 0;
}

// The slot as its index (0 or 1): engine addresses are no script addresses.
uint32_t NativeMusicActiveSlot(SobNativeArgs&)
{
    if (g_pSoundManager == nullptr)
        return 0;
    // 0 when the active slot compares below the other slot, otherwise 1, so only an index ever
    // reaches the script.
    return g_pSoundManager->GetActiveSlot() < g_pSoundManager->GetOtherSlot() ? 0 : 1;
}

uint32_t NativeChannelCount(SobNativeArgs& args)
{
    const int32_t count = args.I32(0);
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 0;
    // Counts outside 1..kMaxChannels give 1 without calling the manager; a fault gives 0.
    if (count < 1 || count > CSoundManager::kMaxChannels)
        return 1;
    return Code(g_pSoundManager->SetChannelCount(count));
}

uint32_t NativeChannelVolume(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0), volume = args.I32(1), volume2 = args.I32(2);
    // Unlike most natives, a fault or a missing manager gives 1 here.
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 1;
    return Code(g_pSoundManager->SetChannelVolume(channel, volume, volume2));
}

uint32_t NativeChannelPan(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0), pan = args.I32(1);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        g_pSoundManager->SetChannelPan(channel, pan);
    return 0;
}

uint32_t NativeChannelKind(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0);
    // The kind is truncated to 8 bits before it is passed on.
    const uint8_t kind = static_cast<uint8_t>(args.U32(1));
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 1;
    return Code(g_pSoundManager->SetChannelKind(channel, kind));
}

namespace {

uint32_t ChannelLoad(SobNativeArgs& args, bool streamed)
{
    // The name may be null; it goes to SetChannelSound with 0 as the third argument and the
    // streamed flag chosen by the caller.
    const int32_t channel = args.I32(0);
    const char* name = NativeOptionalString(args, 1);
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 1;
    return Code(g_pSoundManager->SetChannelSound(channel, name, 0, streamed));
}

} // namespace

// Both wrappers share ChannelLoad and differ only in the streamed flag.
uint32_t NativeChannelLoad(SobNativeArgs& args) { return ChannelLoad(args, false); }
uint32_t NativeChannelLoadStream(SobNativeArgs& args) { return ChannelLoad(args, true); }

uint32_t NativeChannelRelease(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        g_pSoundManager->ReleaseChannel(channel);
    return 0;
}

uint32_t NativeChannelStart(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0);
    const bool loop = args.U32(1) != 0;
    if (args.Faulted() || g_pSoundManager == nullptr)
        return 0;
    // StartChannel's code is returned; a fault gives 0.
    return Code(g_pSoundManager->StartChannel(channel, loop));
}

uint32_t NativeChannelStop(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        g_pSoundManager->StopChannel(channel);
    return 0;
}

uint32_t NativeChannelFade(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0), target = args.I32(1);
    const uint32_t time = args.U32(2);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        CChannelFadeTask::Start(MusicTasks(), g_pSoundManager, channel, target, time);
    return 0;
}

// Without the load flag the channel's present sound fades in.
uint32_t NativeChannelFadeIn(SobNativeArgs& args)
{
    const uint32_t time = args.U32(0);
    const int32_t channel = args.I32(1);
    // Word order: time, channel, name, load flag, loop flag. Word 2 is read as a string only when
    // the load flag is set, so otherwise it can't cause a fault.
    const bool load = args.U32(3) != 0;
    const char* name = load ? NativeOptionalString(args, 2) : nullptr;
    const bool loop = args.U32(4) != 0;
    if (!args.Faulted() && g_pSoundManager != nullptr)
        CChannelFadeInTask::Start(MusicTasks(), g_pSoundManager, name, channel, loop, time);
    return 0;
}

uint32_t NativeChannelFadeOut(SobNativeArgs& args)
{
    const uint32_t time = args.U32(0);
    const int32_t channel = args.I32(1);
    if (!args.Faulted() && g_pSoundManager != nullptr)
        CChannelFadeOutTask::Start(MusicTasks(), g_pSoundManager, channel, time);
    return 0;
}

uint32_t NativeChannelPlaying(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0);
    // 1 or 0; a fault or a missing manager reads as not playing.
    return !args.Faulted() && g_pSoundManager != nullptr && g_pSoundManager->IsChannelPlaying(channel) ? 1 : 0;
}

uint32_t NativeChannelFading(SobNativeArgs& args)
{
    const int32_t channel = args.I32(0);
    // Any nonzero fade flag counts as fading.
    return !args.Faulted() && g_pSoundManager != nullptr && g_pSoundManager->GetChannelFadeFlag(channel) != 0 ? 1 : 0;
}

// The channel's sound as a handle, else its sound name by mirror.
uint32_t NativeChannelSound(SobNativeArgs& args)
{
    CScriptHostBase* host = NativeHost(args);
    const int32_t channel = args.I32(0);
    if (args.Faulted() || g_pSoundManager == nullptr || host == nullptr)
        return 0;
    // A channel with no record gives 0.
    CSoundChannel* record = g_pSoundManager->GetChannelRecord(channel);
    if (record == nullptr)
        return 0;
    if (record->current != nullptr)
        return host->ObjectHandle(record->current);
    // With no current sound, the stream name is mirrored, with the streamName member's address as
    // the first argument, and the result is returned as the word.
    return host->MirrorString(&record->streamName, record->streamName.c_str());
}

// Word 2 counts the characters that follow (at most 16, each read before the voice plays).
uint32_t NativeVoicePlay(SobNativeArgs& args)
{
    const char* name = NativeOptionalString(args, 0);
    const int32_t channel = args.I32(1);
    // The count is capped at 16. A count of 20 reads only words 3–18, and later words are ignored.
    const uint32_t count = std::min<uint32_t>(args.U32(2), kMaxAssistWords);
    int32_t characters[kMaxAssistWords] = {};
    for (uint32_t i = 0; i < count; ++i)
        characters[i] = args.I32(3 + i);
    // All character words are read before this check, so one bad word gives 0 and the voice never
    // plays.
    if (args.Faulted())
        return 0;
    // A missing manager gives -5, which is distinct from the 0 given for a fault.
    if (g_pSoundManager == nullptr)
        return Code(-5);
    return Code(g_pSoundManager->PlayVoice(channel, name, static_cast<int32_t>(count), characters));
}

// Ratio 0 takes the settings' level for the music under a voice (50: half).
uint32_t NativeVoiceDucking(SobNativeArgs& args)
{
    CScriptHostBase* host = NativeHost(args);
    const int32_t hundredths = args.I32(0), channel = args.I32(1);
    if (args.Faulted() || g_pSoundManager == nullptr || host == nullptr)
        return 0;
    // Example: 75 becomes a ratio of 0.75.
    double ratio = hundredths * 0.01;
    if (hundredths == 0) {
        const int32_t setting = g_pAppConfig != nullptr ? g_pAppConfig->bgmLevelForVoice : 50;
        // With hundredths 0, the configured level is used, or 50 without a config. A level of 50
        // is passed as -1.0, and any other level is scaled, so 30 becomes 0.3.
        ratio = setting == 50 ? -1.0 : setting * 0.01;
    }
    CTimerManager* tasks = MusicTasks();
    // tasks is tested only after the call, so StartVoiceDucking can receive a null scheduler. A
    // nonzero result gives 0.
    if (g_pSoundManager->StartVoiceDucking(tasks, channel, ratio) != 0 || tasks == nullptr)
        return 0;
    // On success the script gets a handle to the scheduler's task of kind kMusicDuckKind.
    return host->ObjectHandle(tasks->FindKind(kMusicDuckKind));
}
