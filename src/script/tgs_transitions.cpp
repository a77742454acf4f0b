// The frame's screen transitions: the next picture is built on the back page and brought in by a
// transition or screen filter that the frame's screen steps and draws. The page records and
// sprite sets swap as the screen's pages do, whether the transition runs, is skipped to its end or
// is applied at once.
#include <cstdio>
#include <cstring>
#include <utility>

#include "display/image_object.h"
#include "display/screen_filter.h"
#include "drawing/draw_list.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/layer_effect.h"
#include "files/transition_plugin_manager.h"
#include "raster/image.h"
#include "raster/pixel_lib_ops.h"
#include "script/tgs_frame.h"
#include "script/tgs_host_link.h"

namespace {

// Indexed by TransFilter's k, so the seven names cover k values 0 to 6 in order.
constexpr const char* kFilterNames[] = {"zoomflip",  "wave",   "mosaic", "rotaxis",
                                        "rotcenter", "addsub", "hblur"};

// Gives the busy byte that transitions hand to AttachFilter: 0 while g_bKeepEffectPriority is set,
// otherwise 1.
uint8_t BusyFlag()
{
    return g_bKeepEffectPriority != 0 ? 0 : 1;
}

// The filter an object is, or null after releasing an object that is none.
CScreenFilter* AsFilter(CPluginFilter* object)
{
    // When the object is not a screen filter, it is released here, so the caller gets null and
    // holds no reference.
    auto* filter = dynamic_cast<CScreenFilter*>(object);
    if (filter == nullptr && object != nullptr)
        object->Release();
    return filter;
}

int32_t OrDefaultTime(int32_t time)
{
    // Only 0 is replaced, so TransCross(0) runs for 1000 ms; a negative time goes through
    // unchanged.
    return time == 0 ? 1000 : time;
}

} // namespace

// Returns 1 without a screen, 2 when the plugin manager is missing or makes no object, 3 when the
// object is not a screen filter or the screen refuses it, and 0 once attached.
int CTgsFrame::CreateTransition(CImageObject* screen, const char* name, uint8_t applyMode, uint8_t keep,
                                const CEffectArgs& args)
{
    if (screen == nullptr)
        return 1;
    m_scenesBehind = 0; // as on attaching, also when no filter is made
    CPluginFilter* object = g_pTransitionPluginManager != nullptr
                                ? g_pTransitionPluginManager->CreateObject(screen, name, args)
                                : nullptr;
    return AttachTransition(object, screen, applyMode, keep, BusyFlag());
}

// On success the object's reference is left with the screen; every failure after the null check
// releases it here.
int CTgsFrame::AttachTransition(CPluginFilter* object, CImageObject* screen, uint8_t applyMode, uint8_t keep,
                                uint8_t busy)
{
    if (object == nullptr)
        return 2;
    CScreenFilter* filter = AsFilter(object);
    if (filter == nullptr)
        return 3;
    m_scenesBehind = 0; // attaching ends the running filter, which swaps the scenes
    if (screen == nullptr || screen->AttachFilter(filter, applyMode, keep, busy) != 0) {
        filter->Release();
        return 3;
    }
    return 0;
}

// The page records swap now, while the screen swaps its pages only as the filter ends. Until then
// m_scenesBehind is 1 when the filter applies on its end, marking records that are ahead of the
// screen.
void CTgsFrame::BeginTransition()
{
    m_transitionRunning = 1;
    const CImageObject* screen = Screen(0);
    m_scenesBehind = screen != nullptr && screen->HasFilter() && screen->GetApplyOnEnd() ? 1 : 0;
    SwapPageRecords();
    if (m_pageMode == 1)
        SwapPageSets();
}

void CTgsFrame::ApplyTransitionAtOnce()
{
    CImageObject* screen = Screen(0);
    CImageObject* back = Screen(1);
    if (screen != nullptr && back != nullptr) {
        // Page mode 2 exchanges only the backgrounds; any other mode exchanges whole scenes, and
        // only mode 1 also swaps the sprite sets below.
        if (m_pageMode == 2)
            screen->SwapBackgrounds(back);
        else
            screen->SwapScenes(back);
    }
    SwapPageRecords();
    if (m_pageMode == 1)
        SwapPageSets();
}

// Returns -1 when StepFrame reports 0, 1 when skipped and 0 when the filter ended by itself. A
// quake started without waiting is remembered, and it is stopped at once rather than waited for.
int CTgsFrame::WaitTransition(bool skippable)
{
    if (m_rememberedQuake[0] != 0) {
        StopTransition();
        return 0;
    }
    CImageObject* screen = Screen(0);
    int result = 0;
    while (true) {
        if (StepFrame() == 0) {
            result = -1;
            break;
        }
        if (screen == nullptr || !screen->HasFilter())
            break;
        if (skippable && (CheckSkipInput(3) != 0 || m_skipMode != 0 || m_pageSkip != 0)) {
            // The filter is cut short with its own apply-on-end flag, and one more frame is
            // stepped so the ending picture is drawn before returning.
            screen->DetachFilter(screen->GetApplyOnEnd());
            result = StepFrame() == 0 ? -1 : 1;
            break;
        }
    }
    m_transitionRunning = 0;
    m_scenesBehind = 0;
    return result;
}

void CTgsFrame::StopTransition()
{
    // Does nothing unless a transition was marked running, so calling it twice is harmless; it
    // also forgets a remembered quake.
    if (m_transitionRunning == 0)
        return;
    if (CImageObject* screen = Screen(0); screen != nullptr && screen->HasFilter())
        screen->DetachFilter(screen->GetApplyOnEnd());
    m_transitionRunning = 0;
    m_scenesBehind = 0;
    m_rememberedQuake[0] = 0;
}

void CTgsFrame::SetTransitionOption(int i, bool on)
{
    // Any nonzero i selects option 1. The rule number is reset so that the next LoadRuleImage
    // loads the picture again with the new pixel operations.
    m_transitionOptions[i != 0 ? 1 : 0] = on ? 1 : 0;
    m_ruleNumber = -1;
}

int CTgsFrame::LoadRuleImage(int32_t n)
{
    // A cached rule is reused only for the same non-negative number; a negative n is loaded every
    // time. For n 7 the name below is SYS\RULE007.ELG.
    if (m_ruleNumber == n && n >= 0)
        return 0;
    CImageObject* screen = Screen(0);
    // The rule picture is made once, at the screen's size with 8 bits, and each later rule is
    // loaded into it.
    if (!m_screenImage && screen != nullptr) {
        m_screenImage = std::make_unique<CImage>();
        m_screenImage->Create(screen->GetImage()->GetWidth(), screen->GetImage()->GetHeight(), 8, 0);
    }
    if (!m_screenImage)
        return 1;
    char name[32];
    std::snprintf(name, sizeof name, "SYS\\RULE%03d.ELG", n);
    if (m_screenImage->LoadFileAt(name, nullptr, 0, 0, 0, true) != 0)
        return 1;
    // Each option runs its pixel operation on the freshly loaded rule, which is why changing an
    // option forces a reload.
    if (m_transitionOptions[0] != 0)
        PixelLibOp14(*m_screenImage, nullptr);
    if (m_transitionOptions[1] != 0)
        PixelLibOp16(*m_screenImage, nullptr);
    m_ruleNumber = n;
    return 0;
}

// Makes the back page a copy of the front. The back layer is cleared with the front's fill colour
// and its sprite groups are reset. Then the front's fields, picture and view or zoom go to the
// back scene, followed by every sprite of the three groups. The result is always 0.
int CTgsFrame::FinishTransition()
{
    TgsPageRecord& front = Page(0);
    ClearLayer(front.colour, 1);
    ResetSpriteGroups(1, -1);
    CScene* scene = PageScene(1);
    if (front.image != nullptr) {
        TgsPageRecord& back = Page(1);
        // The back page takes what the front shows; its own rendering and effects stay its own.
        back.CopyFieldsFrom(front);
        // The front picture is held before the back's old one is dropped, so a shared image's
        // count never reaches zero in between; when both are already the same image, the counts
        // stay untouched.
        if (back.image != front.image) {
            HoldImage(front.image);
            CImage* old = back.image;
            back.image = front.image;
            if (old != nullptr)
                DropImage(old);
        }
        if (scene != nullptr) {
            scene->SetBackgroundImage(back.image, back.x, back.y, true);
            // Rotation and zoom apply only when there is no view rectangle. A view rectangle is
            // stretched over the whole screen instead.
            if (back.viewLeft < 0 && back.zoom != 0) {
                scene->SetBackgroundRotateZoom(back.x, back.y, back.angle, back.zoom);
            } else if (back.viewLeft >= 0) {
                const RECT source{back.viewLeft, back.viewTop, back.viewRight, back.viewBottom};
                scene->SetBackgroundView(0, 0, kScreenWidth, kScreenHeight, &source);
            }
        }
    }
    for (int group = 0; group < 3; ++group) {
        int count = 0;
        TgsSpriteRecord* const* fronts = GetSpriteGroup(group, 0, &count);
        // The second call overwrites count, so the loop uses the back group's size and relies on
        // both pages' groups being equally long.
        TgsSpriteRecord* const* backs = GetSpriteGroup(group, 1, &count);
        for (int i = 0; i < count; ++i)
            CopySpriteRecord(scene, *fronts[i], *backs[i]);
    }
    return 0;
}

// The priority is always copied, even when nothing else is. Otherwise the back slot is emptied and
// gets a copy of the front sprite at that priority. If the copy or the insert fails, the back slot
// stays empty.
void CTgsFrame::CopySpriteRecord(CScene* scene, TgsSpriteRecord& from, TgsSpriteRecord& to)
{
    to.priority = from.priority;
    if (from.sprite == nullptr || scene == nullptr)
        return;
    // The source's effect is released and its pending animation cleared, so neither page restarts
    // that animation when the scene is rebuilt.
    ReleaseManagedObject(&from.effect);
    from.pendingKind = 0;
    if (to.sprite != nullptr || to.image != nullptr)
        ReleaseSprite(to, 1);
    ReleaseManagedObject(&to.effect);
    auto* sprite = new CSprite;
    if (sprite->CopyFrom(from.sprite) != 0 ||
        scene->GetList().Insert(sprite, static_cast<uint32_t>(to.priority), 0) != 0) {
        delete sprite;
        return;
    }
    HoldImage(from.image);
    to.image = from.image;
    to.sprite = sprite;
    to.CopyFieldsFrom(from);
    // The effect-control fields come after the image, so CopyFieldsFrom does not take them and
    // they are copied one by one; the pending kind stays 0.
    to.picture = from.picture;
    to.animationZoom = from.animationZoom;
    to.animationAngle = from.animationAngle;
    to.zoomX = from.zoomX;
    to.zoomY = from.zoomY;
    to.pendingKind = 0;
}

// The front and back records trade places, and every layer slot's page-dependent words are flipped
// so that a restarted effect still aims at the same picture. Kinds 2 and 4-7 toggle w[1] (0
// becomes 1, 5 becomes 0), and kinds 1, 10 and above exchange w[2] and w[3].
void CTgsFrame::SwapPageRecords()
{
    std::swap(m_pFrontPage, m_pBackPage);
    for (TgsLayerSlot& slot : m_layers) {
        std::array<int32_t, 7>& w = slot.words;
        const int32_t kind = slot.effectKind;
        if (kind == 2 || (kind >= 4 && kind <= 7)) {
            w[1] = w[1] != 0 ? 0 : 1;
        } else if (kind == 8) {
            // For kind 8, a w[4] of 2 keeps its value and the two words w[2] and w[3] are
            // exchanged instead.
            if (w[4] != 2)
                w[4] = w[4] != 0 ? 0 : 1;
            else
                std::swap(w[2], w[3]);
        } else if (kind == 9) {
            // For kind 9, a low byte of 1 becomes 2 and any other nonzero low byte becomes 1, with
            // the upper bits dropped: 0x102 becomes 1.
            if ((w[2] & 0xFF) != 0)
                w[2] = (w[2] & 0xFF) == 1 ? 2 : 1;
            w[3] = w[3] != 0 ? 0 : 1;
        } else if (kind == 1 || kind >= 10) {
            std::swap(w[2], w[3]);
        } else if (kind == 3) {
            std::swap(w[5], w[6]);
        }
    }
}

void CTgsFrame::SwapPageSets()
{
    // Each array holds the front set in its first half and the back set in its second. For size 8,
    // entries 0-3 trade with 4-7; with an odd size the last entry stays put.
    auto swapHalves = [](auto& pointers) {
        const size_t half = pointers.size() / 2;
        for (size_t i = 0; i < half; ++i)
            std::swap(pointers[i], pointers[half + i]);
    };
    swapHalves(m_pSpritesA);
    swapHalves(m_pSpritesB);
    swapHalves(m_pSpritesC);
}

// The swap value is the filter's apply mode. Returns the attach code on failure, -1 when frames
// stop, 1 when skipped and 0 otherwise; a skipMask of 0 makes the run unskippable.
int CTgsFrame::RunTransition(CPluginFilter* object, CImageObject* screen, int swap, uint32_t skipMask)
{
    const int attached = AttachTransition(object, screen, static_cast<uint8_t>(swap), 1, BusyFlag());
    if (attached != 0)
        return attached;
    // Late frames would become extra logic ticks that the fade's own steps do not need: the
    // counting the user asked for is off while the fade runs.
    const bool lateFramesPaused = m_link != nullptr && m_link->CountsLateFrames();
    if (lateFramesPaused)
        m_link->SetLateFrameCounting(false);
    int result = 0;
    while (true) {
        if (StepFrame() == 0) {
            // The pages must still say what the screen shows.
            screen->DetachFilter(true);
            result = -1;
            break;
        }
        if (!screen->HasFilter())
            break;
        if (skipMask != 0 && CheckSkipInput(skipMask) != 0) {
            screen->DetachFilter(true);
            result = 1;
            break;
        }
    }
    if (lateFramesPaused)
        m_link->SetLateFrameCounting(true);
    // The records swap after the run, whatever its result, for swap values 1 and 2; only 1 also
    // swaps the sprite sets.
    if (swap == 1 || swap == 2) {
        SwapPageRecords();
        if (swap == 1)
            SwapPageSets();
    }
    return result;
}

int CTgsFrame::RunCrossFade(int32_t time, int swap, uint32_t skipMask, CImageObject* screen)
{
    if (screen == nullptr)
        screen = Screen(0);
    CPluginFilter* object =
        g_pTransitionPluginManager != nullptr && screen != nullptr
            ? g_pTransitionPluginManager->Create(screen, "cross", time, swap, static_cast<int32_t>(skipMask))
            : nullptr;
    return RunTransition(object, screen, swap, skipMask);
}

// The common course of the named transitions: page mode 1, the running one ended, applied at
// once while skipping; then made and begun, or applied at once after a failure.
bool CTgsFrame::TransitionSkipped()
{
    // Page mode 1 is set first, so an at-once apply here also swaps the sprite sets.
    m_pageMode = 1;
    StopTransition();
    if (!SkipRequested())
        return false;
    ApplyTransitionAtOnce();
    return true;
}

int CTgsFrame::StartNamedTransition(const char* name, uint8_t keep, const CEffectArgs& args)
{
    const int r = CreateTransition(Screen(0), name, 1, keep, args);
    // On a failed start the change is still applied at once, so the pages end on the new picture;
    // the error code is returned as it came.
    if (r != 0) {
        ApplyTransitionAtOnce();
        return r;
    }
    BeginTransition();
    return 0;
}

int CTgsFrame::TransCross(int32_t time)
{
    if (TransitionSkipped())
        return 0;
    return StartNamedTransition("cross", 1, CEffectArgs::Of(OrDefaultTime(time)));
}

int CTgsFrame::TransRule(int32_t n, int32_t time, int32_t softness)
{
    if (TransitionSkipped())
        return 0;
    // An unloadable rule applies the change at once and returns -1. The filter gets the time, the
    // rule picture and a softness where values below 1 become 32.
    if (LoadRuleImage(n) != 0) {
        ApplyTransitionAtOnce();
        return -1;
    }
    CEffectArgs args;
    args.AddInt(OrDefaultTime(time));
    args.AddObject(static_cast<CSurface*>(m_screenImage.get()));
    args.AddInt(softness < 1 ? 32 : softness);
    return StartNamedTransition("rule", 1, args);
}

int CTgsFrame::TransTrans(int32_t time, int32_t image, uint8_t keep)
{
    if (TransitionSkipped())
        return 0;
    CImageObject* screen = Screen(0);
    CImageObject* back = Screen(1);
    // With keep set, the scenes are exchanged before the filter is made and exchanged back if
    // making it fails; the filter's keep flag is the inverse of keep.
    if (keep != 0 && screen != nullptr && back != nullptr)
        screen->SwapScenes(back);
    const int r = CreateTransition(screen, "trans", 1, keep == 0 ? 1 : 0,
                                   CEffectArgs::Of(OrDefaultTime(time), image, keep));
    if (r != 0) {
        if (keep != 0 && screen != nullptr && back != nullptr)
            screen->SwapScenes(back);
        ApplyTransitionAtOnce();
        return r;
    }
    BeginTransition();
    return 0;
}

int CTgsFrame::TransFilter(int32_t k, int32_t time, int32_t a, int32_t b, int32_t c)
{
    if (TransitionSkipped())
        return 0;
    // An out-of-range kind returns -1 without applying anything, so the pages stay unswapped.
    if (k < 0 || k > 6)
        return -1;
    return StartNamedTransition(kFilterNames[k], 1, CEffectArgs::Of(OrDefaultTime(time), a, b, c, 0, 0));
}

int CTgsFrame::TransScroll(int32_t time, uint8_t dir, uint8_t mode, int32_t step)
{
    if (TransitionSkipped())
        return 0;
    return StartNamedTransition("scroll", 1, CEffectArgs::Of(OrDefaultTime(time), dir, mode, step));
}

int CTgsFrame::TransRipple(int32_t time, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    if (TransitionSkipped())
        return 0;
    // The filter takes the words in the order time, b, c, d, f, a, e.
    return StartNamedTransition("ripple", 1, CEffectArgs::Of(OrDefaultTime(time), b, c, d, f, a, e));
}

// The page argument is unused. Quakes on both pages are released first. Applies with mode 1 when
// mode is set, otherwise 2, and keeps nothing; the records are not swapped.
int CTgsFrame::TransQuake(int32_t /*page*/, int32_t x, int32_t y, int32_t time, int32_t wait, int32_t a,
                          bool b, bool mode, uint8_t busy)
{
    m_pageMode = 1;
    StopTransition();
    ReleaseBgQuake(0);
    ReleaseBgQuake(1);
    if (wait != 0 && SkipRequested())
        return 0;
    // Only a waiting quake can be busy, and never while g_bKeepEffectPriority is set.
    if (wait == 0 || g_bKeepEffectPriority != 0)
        busy = 0;
    CImageObject* screen = Screen(0);
    CPluginFilter* object = g_pTransitionPluginManager != nullptr && screen != nullptr
                                ? g_pTransitionPluginManager->Create(screen, "quake", x, y, time, wait, a, b)
                                : nullptr;
    if (const int code = AttachTransition(object, screen, mode ? 1 : 2, 0, busy); code != 0)
        return code;
    m_transitionRunning = 1;
    // A quake without waiting is remembered as {1, x, y, time, b, mode} so that WaitTransition
    // stops it instead of waiting; a and wait are not kept.
    if (wait == 0)
        m_rememberedQuake = {1, x, y, time, b ? 1 : 0, mode ? 1 : 0};
    return 0;
}

int CTgsFrame::DoubleCrossFade(int32_t time, int32_t layerId)
{
    // The back page is cleared with layerId as ClearLayer's first word.
    ClearLayer(static_cast<uint32_t>(layerId), 1);
    ResetSpriteGroups(1, -1);
    if (SkipRequested())
        return 0;
    // A time below 6, negative ones included, is the 600 ms default.
    const int32_t t = (time < 6 ? 600 : time) / 6;
    // Each fade swaps the records and sets, so after both they are back in their starting order.
    // Returns -1 when the first fade stops frames, otherwise the second fade's result.
    if (RunCrossFade(4 * t, 1, 3, nullptr) < 0)
        return -1;
    return RunCrossFade(2 * t, 1, 3, nullptr);
}

int CTgsFrame::ChangeBackgroundFaded(const char* name, int32_t time, int32_t layerId)
{
    // While skipping, the new background is loaded into the back page and applied at once; a load
    // failure returns 2 with nothing swapped.
    if (SkipRequested()) {
        ClearLayer(static_cast<uint32_t>(layerId), 0);
        ResetSpriteGroups(0, -1);
        ResetSpriteGroups(1, -1);
        if (LoadLayerImage(name, 1) != 0)
            return 2;
        m_pageMode = 1;
        ApplyTransitionAtOnce();
        return 0;
    }
    // For time 800, t is 100: a 500 ms fade to the cleared page, then a 300 ms fade to the loaded
    // one.
    const int32_t t = (time < 8 ? 800 : time) / 8;
    ClearLayer(static_cast<uint32_t>(layerId), 1);
    ResetSpriteGroups(1, -1);
    if (RunCrossFade(5 * t, 1, 3, nullptr) < 0)
        return -1;
    // A failed load still runs the second fade and then returns 2.
    const int result = LoadLayerImage(name, 1) != 0 ? 2 : 0;
    ResetSpriteGroups(1, -1);
    if (RunCrossFade(3 * t, 1, 3, nullptr) < 0)
        return -1;
    return result;
}
