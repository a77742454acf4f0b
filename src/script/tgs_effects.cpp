// The frame's effect control: when an effect object is made on a page, a layer slot, a sprite or
// the message window, when its end state is applied at once instead, what a layer slot remembers
// of it for a saved state, and how a wait on it ends.
#include "script/tgs_effects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/image_object.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/bg_effects.h"
#include "effects/layer_effect.h"
#include "effects/sp_panime.h"
#include "files/elg_loader.h"
#include "files/file_stream.h"
#include "files/object_plugin_manager.h"
#include "platform/app_config.h"
#include "platform/decimal_text.h"
#include "platform/timer_manager.h"
#include "script/message_window.h"
#include "script/tgs_frame.h"
#include "script/tgs_layers.h"
#include "winapi/kernel.h"

namespace {

// Each row ties a start to the effect name it creates and to a kind string with one character per
// value: i is an integer, b is its low 8 bits, d is a double, t is text, o is an object, and v is
// text or an integer. BuildEffectPack needs exactly as many values as the string has characters,
// so bg_zoom's "iivvi" takes the five values of StartBgZoom. Two rows share bg_blur, two share
// sp_parts and two share sp_panime; they differ only in the values they take.
constexpr TgsEffectRow kRows[] = {
    {TgsEffectStart::BgZoom, "bg_zoom", "iivvi"},
    {TgsEffectStart::BgRot, "bg_rot", "iiitvi"},
    {TgsEffectStart::BgPanime, "bg_panime", "tibbbbb"},
    {TgsEffectStart::BgBlur, "bg_blur", "ivvvvvvvvvvvvvvvb"},
    {TgsEffectStart::BgBlurEx, "bg_blur", "tvvvvvvvvvvb"},
    {TgsEffectStart::Noise, "noise", "bibb"},
    {TgsEffectStart::Quake, "quake", "iiiiiiiii"},
    {TgsEffectStart::BgRast, "bg_rast", "iiiiiibb"},
    {TgsEffectStart::BgHaze, "bg_haze", "tiiiiibb"},
    {TgsEffectStart::BgLoop, "bg_loop", "biib"},
    {TgsEffectStart::BgCross, "bg_cross", "iibbb"},
    {TgsEffectStart::Paper, "paper", "iiibtbb"},
    {TgsEffectStart::Light, "light", "iiibtbb"},
    {TgsEffectStart::Snow, "snow", "iiibtbb"},
    {TgsEffectStart::Rain, "rain", "iiibtbb"},
    {TgsEffectStart::SpParts, "sp_parts", "tiiibdbbbbb"},
    {TgsEffectStart::SpPartsFromList, "sp_parts", "tiiibdb"},
    {TgsEffectStart::SpCfade, "sp_cfade", "ooiii"},
    {TgsEffectStart::SpPanime, "sp_panime", "otibb"},
    {TgsEffectStart::SpChange, "sp_change", "ootbiiii"},
    {TgsEffectStart::WindowPanime, "sp_panime", "otibb"},
};

// The texts bg_haze takes in place of its first value (v = 1, 2).
constexpr const char* kHazeTexts[] = {"(1,0,10)", "(1,0,20)"};
// The weather kinds k = 0..3.
constexpr TgsEffectStart kWeather[] = {TgsEffectStart::Paper, TgsEffectStart::Light, TgsEffectStart::Snow,
                                       TgsEffectStart::Rain};

// Layer slot kinds.
enum : int32_t {
    // Kind 0 marks an empty slot. words[1] holds the page byte for kinds 2 and 4 to 7, which
    // ResetBackgroundEffects stops per page. Haze is stored as 5 or 6 (kLayerBgRast + v), and
    // weather as 10 to 13 (kLayerWeather + k).
    kLayerNoise = 1,
    kLayerBgPanime = 2,
    kLayerQuake = 3,
    kLayerBgRast = 4,
    kLayerBgLoop = 7,
    kLayerSpParts = 8,
    kLayerBgCross = 9,
    kLayerWeather = 10,
};

// One byte of the slot text is kept for the terminator, so a slot holds at most sizeof(text) - 1
// characters.
constexpr size_t kSlotTextMax = sizeof(TgsLayerSlot::text) - 1;

// A holder can still point at an effect that has finished. The effect counts as running only while
// the object manager still lists it, and it never counts as running when there is no manager.
bool Held(CLayerEffect* effect)
{
    return effect != nullptr && g_pObjectManager != nullptr && g_pObjectManager->Contains(effect);
}

// A null text fits, because CopyText stores it as an empty string.
bool TextFits(const char* text)
{
    return text == nullptr || strlen(text) <= kSlotTextMax;
}

// Longer texts are cut at kSlotTextMax, and the terminator is always written. With the 48-byte
// array, a 60-character text keeps its first 47 bytes and gets to[47] = 0.
void CopyText(char (&to)[48], const char* text)
{
    const size_t n = text != nullptr ? std::min(strlen(text), kSlotTextMax) : 0;
    memcpy(to, text != nullptr ? text : "", n);
    to[n] = 0;
}

// Writes a layer slot record: the kind, its words 1-6 and its text.
void Remember(TgsLayerSlot& slot, int32_t kind, std::initializer_list<int32_t> words,
              const char* text = nullptr)
{
    // words[0] stays zero and the given words fill index 1 onward in order, while every later word
    // is cleared. For example, {PageByte(page), a, b, c} sets words[1] to words[4].
    slot.effectKind = kind;
    slot.words.fill(0);
    size_t i = 1;
    for (int32_t w : words)
        slot.words[i++] = w;
    CopyText(slot.text, text);
}

// Any nonzero page becomes 1, so slot records and effects only tell the front page (0) from the
// other page (1).
int32_t PageByte(int page)
{
    return page != 0 ? 1 : 0;
}

// A value the effect would read as a decimal: its text, or its integer.
double Decimal(const TgsEffectValue& v, double fallback)
{
    if (v.type == TgsEffectValue::kText)
        return ReadDecimalText(v.text, fallback);
    if (v.type == TgsEffectValue::kReal)
        return v.real;
    return v.type == TgsEffectValue::kNumber ? v.number : fallback;
}

int32_t Clamp32(double v)
{
    // A non-finite value gives 0. Any other value is clamped to the int32 range and then truncated
    // toward zero, so 3e10 becomes INT32_MAX and -1.7 becomes -1.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

std::span<const TgsEffectRow> TgsEffectRows()
{
    return kRows;
}

const TgsEffectRow& TgsEffectRowOf(TgsEffectStart start)
{
    // The first row with a matching start wins. A start with no row falls back to the first row,
    // bg_zoom.
    for (const TgsEffectRow& row : kRows) {
        if (row.start == start)
            return row;
    }
    return kRows[0];
}

bool BuildEffectPack(const TgsEffectRow& row, std::span<const TgsEffectValue> values, CEffectArgs* pack)
{
    // The pack is cleared first. A count mismatch returns false with the pack empty. A type
    // mismatch returns false partway through, with the earlier values still in the pack, and
    // callers then drop the pack.
    pack->Clear();
    if (strlen(row.kinds) != values.size())
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        const TgsEffectValue& v = values[i];
        // Reals are truncated toward zero for the integer kinds. A 'b' value keeps only its low
        // byte, so 300 becomes 44 and -1 becomes 255.
        const bool numeric = v.type == TgsEffectValue::kNumber || v.type == TgsEffectValue::kReal;
        const int32_t number = v.type == TgsEffectValue::kReal ? static_cast<int32_t>(v.real) : v.number;
        switch (row.kinds[i]) {
        case 'i':
        case 'b':
            if (!numeric)
                return false;
            pack->AddInt(row.kinds[i] == 'b' ? (number & 0xFF) : number);
            break;
        case 'd':
            if (!numeric)
                return false;
            pack->AddDouble(v.type == TgsEffectValue::kReal ? v.real : v.number);
            break;
        case 't':
            if (v.type != TgsEffectValue::kText)
                return false;
            pack->AddText(v.text);
            break;
        case 'o':
            if (v.type != TgsEffectValue::kObject)
                return false;
            pack->AddObject(v.object);
            break;
        // A 'v' value passes text through as text, refuses an object, and otherwise adds the
        // integer form.
        case 'v':
            if (v.type == TgsEffectValue::kText)
                pack->AddText(v.text);
            else if (v.type == TgsEffectValue::kObject)
                return false;
            else
                pack->AddInt(number);
            break;
        // A kind character outside the known set fails the whole pack.
        default:
            return false;
        }
    }
    return true;
}

bool BuildEffectPack(const TgsEffectRow& row, std::initializer_list<TgsEffectValue> values, CEffectArgs* pack)
{
    // This overload forwards a braced list as a span, so StartRow can pass its values inline.
    return BuildEffectPack(row, std::span<const TgsEffectValue>(values.begin(), values.size()), pack);
}

bool CTgsFrame::EffectsOn() const
{
    // Effects are on when no config is loaded, and otherwise only while option9 is nonzero.
    return g_pAppConfig == nullptr || g_pAppConfig->option9 != 0;
}

bool CTgsFrame::SkipRequested()
{
    // Any one of the three is enough: skip input (checked with 2), skip mode or page skip.
    return CheckSkipInput(2) != 0 || m_skipMode != 0 || m_pageSkip != 0;
}

bool CTgsFrame::EffectsEffective()
{
    // Many starts test this. When it is false they apply the effect's end state at once instead of
    // animating it.
    return EffectsOn() && !SkipRequested();
}

int CTgsFrame::CreateEffect(CLayerEffect** holder, const char* name, CImageObject* target,
                            const CEffectArgs& args)
{
    // A holder owns one effect: an old one must not clear it later.
    ReleaseManagedObject(holder);
    // A nonzero result means the effect was not created.
    return CreateLayerEffect(name, target, args, holder);
}

int CTgsFrame::StartRow(TgsEffectStart start, CLayerEffect** holder, CImageObject* target,
                        std::initializer_list<TgsEffectValue> values)
{
    // If the values do not fit the row, it returns 1 before CreateEffect runs, so whatever the
    // holder held is not released here. Otherwise it returns CreateEffect's result.
    const TgsEffectRow& row = TgsEffectRowOf(start);
    CEffectArgs pack;
    if (!BuildEffectPack(row, values, &pack))
        return 1;
    return CreateEffect(holder, row.effect, target, pack);
}

int CTgsFrame::WaitEffectObject(CLayerEffect** holder, bool skippable)
{
    // A null holder, or an empty one, has nothing to wait on and gives 0.
    if (holder == nullptr || *holder == nullptr)
        return 0;
    while (true) {
        // Each pass runs one frame. The result is -1 when the frame loop stops, 0 once the effect
        // has finished (the stale pointer is cleared), and 1 when a skip ends it early and
        // releases it.
        if (StepFrame() == 0)
            return -1;
        if (!Held(*holder)) {
            *holder = nullptr;
            return 0;
        }
        // This wait checks skip input with 3, where SkipRequested uses 2.
        if (skippable && (CheckSkipInput(3) != 0 || m_skipMode != 0 || m_pageSkip != 0)) {
            ReleaseManagedObject(holder);
            return 1;
        }
    }
}

void CTgsFrame::ReleaseManagedObject(CLayerEffect** holder)
{
    if (holder == nullptr || *holder == nullptr)
        return;
    // The holder is emptied before the cancel, so whether or not the cancel succeeds the caller's
    // pointer no longer refers to the effect.
    CLayerEffect* effect = *holder;
    *holder = nullptr;
    // Without the scheduler it cannot be cancelled; it must not clear the holder later.
    if (g_pObjectManager == nullptr || !g_pObjectManager->Cancel(effect))
        effect->SetOwnerSlot<CLayerEffect>(nullptr);
}

void CTgsFrame::ResetBackgroundEffects(uint8_t page, bool redrawAnime)
{
    // This stops the running transition and the page's main effect. It also stops every layer slot
    // tied to this page (bg_panime, raster, haze, loop), every bg_cross slot whatever its page,
    // and every slot with a negative kind. For example, a haze slot (kind 5) with words[1] = 1
    // stops when page is 1 or any other nonzero page. Quake and the page's quake holder are left
    // running.
    StopTransition();
    const int32_t p = PageByte(page);
    ReleaseManagedObject(&Page(p).effects[0]);
    for (int i = 0; i < 3; ++i) {
        const TgsLayerSlot& slot = m_layers[static_cast<size_t>(i)];
        const int32_t kind = slot.effectKind;
        const bool pageBound = kind == kLayerBgPanime || (kind >= kLayerBgRast && kind <= kLayerBgLoop);
        if ((pageBound && slot.words[1] == p) || kind == kLayerBgCross || kind < 0)
            StopLayerEffect(i, true);
    }
    const TgsPageRecord& record = Page(p);
    // The page's layer animation is redrawn with control code 4 only when asked to, and only when
    // the animation exists and its state is 1.
    if (redrawAnime && record.animation != nullptr && record.animationState == 1)
        ControlLayerAnimation(4, 0, 0, static_cast<uint8_t>(p));
}

int CTgsFrame::SetLayerEffectParams(int layer, int32_t a, int32_t b)
{
    // The result is 1 for a layer outside 0..2 or a slot with no running effect, and 2 for a kind
    // that takes no parameters. Only noise, sp_parts and the weather kinds accept new parameters.
    if (layer < 0 || layer > 2)
        return 1;
    TgsLayerSlot& slot = m_layers[static_cast<size_t>(layer)];
    if (!Held(slot.effect))
        return 1;
    const int32_t kind = slot.effectKind;
    // Noise takes the two values. sp_parts and weather get them behind a leading 1.
    if (kind == kLayerNoise)
        slot.effect->SetParams(a, b);
    else if (kind == kLayerSpParts || kind >= kLayerWeather)
        slot.effect->SetParams(1, a, b);
    else
        return 2;
    // Words 2 and 3 are overwritten so a saved state restarts the effect with the new values. For
    // noise these were q and r; for weather they were d and e.
    slot.words[2] = a;
    slot.words[3] = b;
    return 0;
}

int CTgsFrame::StopLayerEffect(int layer, bool release)
{
    if (layer < 0 || layer > 2)
        return 1;
    TgsLayerSlot& slot = m_layers[static_cast<size_t>(layer)];
    const int32_t kind = slot.effectKind;
    // The kind is cleared on both paths, so a saved state no longer records the slot even while
    // its effect runs out.
    slot.effectKind = 0;
    // An effect runs out its closing steps only when release is false and its kind is above 2
    // (quake, raster, haze, loop, sp_parts, bg_cross or weather). A quake whose first word (its a)
    // is 0 is released at once, as are noise and bg_panime. The result is then SetParams(0)'s, or
    // 1 when the effect is already gone.
    if (!release && kind > 2 && (kind != kLayerQuake || slot.words[1] != 0)) {
        // Asked to end by itself: it runs out its closing steps.
        if (!Held(slot.effect))
            return 1;
        return slot.effect->SetParams(0);
    }
    ReleaseManagedObject(&slot.effect);
    return 0;
}

int CTgsFrame::WaitBgQuake(uint8_t page, bool skippable)
{
    // effects[1] is the page quake holder that StartQuake fills when t > 0. Here page indexes Page
    // directly, without PageByte.
    return WaitEffectObject(&Page(page).effects[1], skippable);
}

void CTgsFrame::ReleaseBgQuake(uint8_t page)
{
    ReleaseManagedObject(&Page(page).effects[1]);
}

int CTgsFrame::WaitSpriteEffect(int n, uint8_t page, int group, bool skippable)
{
    // The result is 3 when there is no sprite slot and 0 when it has no effect. A remembered
    // animation (nonzero pendingKind) is not waited on but released and forgotten, which gives 2.
    // Any other effect gives WaitEffectObject's result.
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    if (record == nullptr)
        return 3;
    if (record->effect == nullptr)
        return 0;
    if (record->pendingKind != 0) {
        ReleaseManagedObject(&record->effect);
        record->pendingKind = 0;
        return 2;
    }
    return WaitEffectObject(&record->effect, skippable);
}

int CTgsFrame::ReleaseSpriteEffect(int n, uint8_t page, int group)
{
    // It returns 1 when there is no slot. The remembered animation is forgotten together with the
    // effect.
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    if (record == nullptr)
        return 1;
    ReleaseManagedObject(&record->effect);
    record->pendingKind = 0;
    return 0;
}

int CTgsFrame::WaitWindowEffect(int n, bool skippable)
{
    // Only window 0 exists, so any n above 0 gives 2. The second holder is released after the
    // wait, whatever the wait returned.
    if (n > 0)
        return 2;
    TgsWindowRecord& record = m_windowRecords[0];
    const int r = WaitEffectObject(&record.effects[0], skippable);
    ReleaseManagedObject(&record.effects[1]);
    return r;
}

void CTgsFrame::ReleaseWindowEffects(int n)
{
    // For n above 0 there is nothing to release.
    if (n > 0)
        return;
    for (CLayerEffect*& holder : m_windowRecords[0].effects)
        ReleaseManagedObject(&holder);
}

// ---- page and layer starts ----

// Where a start puts its effect: layer slot -t (t <= 0; stopped first) or the page's holder.
// → the holder, or null for a slot above 2.
CLayerEffect** CTgsFrame::TargetHolder(int32_t t, uint8_t page, TgsLayerSlot** slot)
{
    *slot = nullptr;
    // t = -1 stops slot 1 at once and hands back that slot and its holder. t = -3 returns null
    // with no slot. A positive t releases the page's main holder and returns it; callers then pass
    // t on as a value. The page is not reduced by PageByte here.
    if (t <= 0) {
        if (t < -2)
            return nullptr;
        const int layer = static_cast<int>(-t);
        StopLayerEffect(layer, true);
        *slot = &m_layers[static_cast<size_t>(layer)];
        return &(*slot)->effect;
    }
    CLayerEffect** holder = &Page(page).effects[0];
    ReleaseManagedObject(holder);
    return holder;
}

int CTgsFrame::StartBgZoom(uint8_t page, int32_t a, int32_t b, TgsEffectValue c, TgsEffectValue d, int32_t e)
{
    // When effects are not effective, the zoom is applied directly, and c is passed only when it
    // holds text.
    StopTransition();
    if (!EffectsEffective())
        return StartLayerZoom(a, b, c.type == TgsEffectValue::kText ? c.text : nullptr, page);
    CLayerEffect** holder = &Page(page).effects[0];
    const int r = StartRow(TgsEffectStart::BgZoom, holder, Screen(page), {a, b, c, d, e});
    if (r != 0)
        return r;
    // The created effect reports its end view as x, y, width and height. The far edges are summed
    // in 64 bits and clamped: x = 100 and width = 640 give a right edge of 740. Zoom is stored as
    // 0 because the rectangle gives the view.
    CEffectArgs out;
    (*holder)->Query(&out);
    const int32_t x = out.IntAt(0), y = out.IntAt(1);
    const int32_t rect[4] = {x, y, ClampToInt32(int64_t{x} + out.IntAt(2)),
                             ClampToInt32(int64_t{y} + out.IntAt(3))};
    SetPageView(page, 0, 0, rect, 0.0, Page(page).angle);
    return 0;
}

int CTgsFrame::StartBgRot(uint8_t page, int32_t angle, const char* zoomText, int32_t x, int32_t y,
                          TgsEffectValue a, int32_t b)
{
    // The values follow the row's order x, y, angle, zoom text, which differs from the order of
    // the parameters.
    StopTransition();
    if (!EffectsEffective())
        return SetLayerZoom(angle, zoomText, x, y, page);
    const int r =
        StartRow(TgsEffectStart::BgRot, &Page(page).effects[0], Screen(page), {x, y, angle, zoomText, a, b});
    if (r != 0)
        return r;
    // The stored zoom is the text read as a decimal, with 1.0 when it cannot be read.
    SetPageView(page, x, y, nullptr, ReadDecimalText(zoomText, 1.0), angle);
    return 0;
}

int CTgsFrame::StartBgPanime(uint8_t page, const char* text, int32_t a, bool b, bool c, bool d, int32_t t)
{
    StopTransition();
    // Unlike the other layer starts, t counts slots upward here: t = 0..2 is slot t, and any
    // negative t means the page holder.
    const bool layer = t >= 0;
    if (layer && t > 2)
        return 1;
    if (layer && !TextFits(text))
        return 1;
    CLayerEffect** holder = nullptr;
    if (layer) {
        StopLayerEffect(static_cast<int>(t), true);
        TgsLayerSlot& slot = m_layers[static_cast<size_t>(t)];
        // The slot is recorded before any effect is made, so a saved state keeps it even when
        // effects are off.
        Remember(slot, kLayerBgPanime, {PageByte(page), a, b, c}, text);
        holder = &slot.effect;
    } else {
        holder = &Page(page).effects[0];
        ReleaseManagedObject(holder);
    }
    // A slot effect runs whenever effects are on, even during a skip. A page effect needs effects
    // to be effective. Otherwise the end state is applied directly.
    if (layer ? EffectsOn() : EffectsEffective())
        return StartRow(TgsEffectStart::BgPanime, holder, Screen(page),
                        {text, a, b, c, d, layer, PageByte(page)});
    const int r = ApplyBgPanime(text, page);
    // Direct-apply failures are shifted by 4, so a missing callback (-2) comes out as 2.
    return r != 0 ? r + 4 : 0;
}

int CTgsFrame::StartBgBlur(uint8_t page, std::span<const TgsEffectValue> w, bool view, bool wait,
                           bool skippable)
{
    StopTransition();
    // w must hold exactly 15 values. A leading 0 and a trailing view flag make the 17 values that
    // the bg_blur row expects.
    if (w.size() != 15)
        return 1;
    if (!EffectsEffective()) {
        if (!view)
            return 0;
        // With no animation, the end state is applied only when the view should change. w[0] and
        // w[1] are used as x and y, w[4] as zoom (default 1.0) and w[5] as angle (default 0.0).
        return ApplyBgBlur(page, w[0].number, w[1].number, Decimal(w[4], 1.0), Decimal(w[5], 0.0));
    }
    CLayerEffect** holder = &Page(page).effects[0];
    std::vector<TgsEffectValue> values{TgsEffectValue(int32_t{0})};
    values.insert(values.end(), w.begin(), w.end());
    values.emplace_back(view);
    const TgsEffectRow& row = TgsEffectRowOf(TgsEffectStart::BgBlur);
    CEffectArgs pack;
    if (!BuildEffectPack(row, values, &pack))
        return 1;
    if (const int r = CreateEffect(holder, row.effect, Screen(page), pack); r != 0)
        return r;
    // The page view records where the blur will end, not where it starts.
    if (view)
        ViewFromBlur(page, w[0].number, w[1].number, Decimal(w[4], 1.0), Decimal(w[5], 0.0));
    // The wait's result is dropped, and the start still returns 0.
    if (wait)
        WaitEffectObject(holder, skippable);
    return 0;
}

int CTgsFrame::StartBgBlurEx(uint8_t page, const char* list, std::span<const TgsEffectValue> w, bool view,
                             bool wait, bool skippable)
{
    StopTransition();
    // The list, 10 values and the view flag make the 12 values of the list form of bg_blur.
    if (w.size() != 10)
        return 1;
    // The list's last point is the view the effect ends on.
    std::vector<CBgBlurEffect::Point> points;
    const bool listed = ParseBlurPath(list, &points);
    if (!EffectsEffective()) {
        if (!view)
            return 0;
        // Without a parsed path there is no end point to apply, which gives 2.
        if (!listed)
            return 2;
        return ApplyBgBlur(page, Clamp32(points.back().x), Clamp32(points.back().y), points.back().zoom, 0.0);
    }
    CLayerEffect** holder = &Page(page).effects[0];
    std::vector<TgsEffectValue> values{TgsEffectValue(list)};
    values.insert(values.end(), w.begin(), w.end());
    values.emplace_back(view);
    const TgsEffectRow& row = TgsEffectRowOf(TgsEffectStart::BgBlurEx);
    CEffectArgs pack;
    if (!BuildEffectPack(row, values, &pack))
        return 1;
    if (const int r = CreateEffect(holder, row.effect, Screen(page), pack); r != 0)
        return r;
    // The effect is started even when the path did not parse, but then the view is left unchanged.
    if (view && listed)
        ViewFromBlur(page, Clamp32(points.back().x), Clamp32(points.back().y), points.back().zoom, 0.0);
    if (wait)
        WaitEffectObject(holder, skippable);
    return 0;
}

int CTgsFrame::StartNoise(int layer, int32_t p, bool q, bool r)
{
    // A layer outside 0..2 gives 1. The slot keeps only p's low byte, while the effect gets p in
    // full. Noise runs whenever effects are on, whatever the skip state.
    if (layer < 0 || layer > 2)
        return 1;
    StopLayerEffect(layer, true);
    TgsLayerSlot& slot = m_layers[static_cast<size_t>(layer)];
    Remember(slot, kLayerNoise, {p & 0xFF, q, r});
    if (!EffectsOn())
        return 0;
    return StartRow(TgsEffectStart::Noise, &slot.effect, Screen(0), {p, 19900, q, r});
}

int CTgsFrame::StartQuake(uint8_t page, int32_t a, int32_t b, int32_t c, int32_t t, int32_t e, int32_t f,
                          int32_t g, int32_t h, int32_t i)
{
    TgsLayerSlot* slot = nullptr;
    CLayerEffect** holder = nullptr;
    // t = 0..-2 puts the quake in slot -t; t below -2 gives 1. words[1] holds a, which decides
    // whether StopLayerEffect lets the quake run out.
    if (t <= 0) {
        if (t < -2)
            return 1;
        holder = TargetHolder(t, page, &slot);
        Remember(*slot, kLayerQuake, {a, b, c, f, g, h});
    } else {
        // A quake on a page goes into the page's quake holder.
        holder = &Page(page).effects[1];
        ReleaseManagedObject(holder);
    }
    if (!EffectsOn())
        return 0;
    // A slot quake gets 0 in the t position. A page quake gets t.
    return StartRow(TgsEffectStart::Quake, holder, Screen(0),
                    {a, b, c, slot != nullptr ? 0 : t, e, f, g, h, i});
}

int CTgsFrame::StartBgRasterHaze(uint8_t page, int32_t v, int32_t a, int32_t b, int32_t c, int32_t t,
                                 int32_t d, int32_t e, int32_t f)
{
    StopTransition();
    // v = 0 picks the raster effect, and v = 1 or 2 picks haze with the matching text. The slot
    // kind becomes 4 + v. d is passed to the effect but not stored in the slot.
    if (v < 0 || v > 2)
        return 1;
    TgsLayerSlot* slot = nullptr;
    CLayerEffect** holder = TargetHolder(t, page, &slot);
    if (holder == nullptr)
        return 1;
    if (slot != nullptr)
        Remember(*slot, kLayerBgRast + v, {PageByte(page), a, b, c, e, f & 0xFF});
    if (!EffectsOn())
        return 0;
    // A slot effect gets 0 as its t value, and a page effect gets t itself.
    const int32_t time = slot != nullptr ? 0 : t;
    int r = 0;
    if (v == 0)
        r = StartRow(TgsEffectStart::BgRast, holder, Screen(page), {a, b, c, time, d, e, f, PageByte(page)});
    else
        r = StartRow(TgsEffectStart::BgHaze, holder, Screen(page),
                     {kHazeTexts[v - 1], b, c, time, d, e, f, PageByte(page)});
    // A failed start gives 2 for raster and 3 for haze, whatever StartRow returned.
    if (r == 0)
        return 0;
    return v == 0 ? 2 : 3;
}

int CTgsFrame::StartBgLoop(uint8_t page, int32_t a, int32_t b, int32_t t)
{
    StopTransition();
    TgsLayerSlot* slot = nullptr;
    CLayerEffect** holder = nullptr;
    if (t <= 0) {
        holder = TargetHolder(t, page, &slot);
        if (holder == nullptr)
            return 1;
        // The slot keeps a's low byte. The last value tells the effect whether it runs in a slot.
        Remember(*slot, kLayerBgLoop, {PageByte(page), a & 0xFF, b});
    } else {
        // Kept by the front page whatever the page, so that resetting the front stops it.
        holder = &Page(0).effects[0];
        ReleaseManagedObject(holder);
    }
    if (!EffectsOn())
        return 0;
    return StartRow(TgsEffectStart::BgLoop, holder, Screen(page),
                    {a, b, slot != nullptr ? 0 : t, slot != nullptr});
}

int CTgsFrame::StartBgCross(int32_t a, int32_t t, int32_t c, int32_t d)
{
    // bg_cross always runs on the front screen. Its slot keeps the low bytes of c and d, and
    // ResetBackgroundEffects stops such a slot whatever page it is reset for.
    StopTransition();
    TgsLayerSlot* slot = nullptr;
    CLayerEffect** holder = TargetHolder(t, 0, &slot);
    if (holder == nullptr)
        return 1;
    if (slot != nullptr)
        Remember(*slot, kLayerBgCross, {a, c & 0xFF, d & 0xFF});
    if (!EffectsOn())
        return 0;
    return StartRow(TgsEffectStart::BgCross, holder, Screen(0),
                    {a, slot != nullptr ? 0 : t, c, d, slot != nullptr});
}

int CTgsFrame::StartWeather(int layer, int32_t k, int32_t n, bool b, const char* text, bool d, bool e)
{
    // k picks one of the four weather rows, and the slot kind becomes 10 + k. The slot keeps n, d,
    // e and b in words 1 to 4, so SetLayerEffectParams later overwrites d and e.
    if (layer < 0 || layer > 2 || k < 0 || k > 3 || !TextFits(text))
        return 1;
    StopLayerEffect(layer, true);
    TgsLayerSlot& slot = m_layers[static_cast<size_t>(layer)];
    Remember(slot, kLayerWeather + k, {n, d, e, b}, text);
    if (!EffectsOn())
        return 0;
    // A null text is passed as an empty string because the row's 't' value refuses anything else.
    return StartRow(kWeather[k], &slot.effect, Screen(0),
                    {n, 19950, 600, b, text != nullptr ? text : "", d, e});
}

int CTgsFrame::StartSpParts(const char* list, int32_t priority, int page, int32_t t, bool showFront,
                            bool showBack, bool ownScene)
{
    StopTransition();
    // The results are 1 for a null list or t below -2, 2 for showBack on a page effect, 3 for a
    // list too long for a slot, and 4 for a failed start.
    const bool layer = t <= 0;
    if (list == nullptr || (layer && t < -2))
        return 1;
    if (!layer && showBack)
        return 2;
    if (layer && strlen(list) > kSlotTextMax)
        return 3;
    // page = 2 or more means both pages. The effect then targets the front screen and the slot
    // records 2. For example, page = 3 gives target 0 and page word 2.
    const bool both = page >= 2;
    const int target = both ? 0 : PageByte(page);
    TgsLayerSlot* slot = nullptr;
    // The holder is released here, before the effects check, so an old effect stops even when no
    // new one starts.
    CLayerEffect** holder = TargetHolder(t, target, &slot);
    if (slot != nullptr)
        Remember(*slot, kLayerSpParts, {priority, showFront, showBack, both ? 2 : target, ownScene}, list);
    // As with bg_panime, a slot effect needs effects on, while a page effect also needs no skip.
    if (layer ? !EffectsOn() : !EffectsEffective())
        return 0;
    const int r = StartRow(TgsEffectStart::SpParts, holder, Screen(target),
                           {list, 0, 0, priority, t, 1.0, target, ownScene, both, showFront, showBack});
    return r != 0 ? 4 : 0;
}

// ---- direct applies ----

int CTgsFrame::ApplyBgPanime(const char* text, uint8_t page)
{
    // The effect's callback is looked up by name and run once to get the end state; -2 means it is
    // not registered.
    EffectCallbackFunc apply =
        g_pObjectPluginManager != nullptr ? g_pObjectPluginManager->FindCallbackFunc("bg_panime") : nullptr;
    if (apply == nullptr)
        return -2;
    CEffectArgs out;
    const int r = apply(CEffectArgs::Of(Screen(page), text), &out);
    if (r != 0)
        return r;
    // Output values 2 and 3 become the view position. There is no rectangle and zoom is 0, and the
    // page angle is kept.
    SetPageView(page, out.IntAt(2), out.IntAt(3), nullptr, 0.0, Page(page).angle);
    return 0;
}

int CTgsFrame::ApplyBgBlur(uint8_t page, int32_t x, int32_t y, double zoom, double angle)
{
    // This uses the same lookup as ApplyBgPanime, but with the bg_blur callback.
    EffectCallbackFunc apply =
        g_pObjectPluginManager != nullptr ? g_pObjectPluginManager->FindCallbackFunc("bg_blur") : nullptr;
    if (apply == nullptr)
        return -2;
    CEffectArgs out;
    const int r = apply(CEffectArgs::Of(Screen(page), x, y, zoom, angle), &out);
    if (r != 0)
        return r;
    // Output values 5 to 8 are x, y, width and height. A nonzero height gives a rectangle view (vx
    // = 10 and w = 800 give a right edge of 810). A zero height gives a point view with the
    // requested zoom.
    const int32_t vx = out.IntAt(5), vy = out.IntAt(6), w = out.IntAt(7), h = out.IntAt(8);
    if (h != 0) {
        const int32_t rect[4] = {vx, vy, ClampToInt32(int64_t{vx} + w), ClampToInt32(int64_t{vy} + h)};
        SetPageView(page, vx, vy, rect, 0.0, Page(page).angle);
    } else {
        SetPageView(page, vx, vy, nullptr, zoom, Page(page).angle);
    }
    return 0;
}

int CTgsFrame::ApplyBgBlurArgs(uint8_t page, int32_t x, int32_t y, const char* zoomText,
                               const char* angleText)
{
    // Unreadable texts fall back to zoom 1.0 and angle 0.0.
    return ApplyBgBlur(page, x, y, ReadDecimalText(zoomText, 1.0), ReadDecimalText(angleText, 0.0));
}

void CTgsFrame::SetPageView(uint8_t page, int32_t x, int32_t y, const int32_t* rect, double zoom,
                            int32_t angle)
{
    TgsPageRecord& record = Page(page);
    record.x = x;
    record.y = y;
    // Without a rectangle only viewLeft is set to -1, and the other three edges keep their old
    // values.
    if (rect != nullptr) {
        record.viewLeft = rect[0];
        record.viewTop = rect[1];
        record.viewRight = rect[2];
        record.viewBottom = rect[3];
    } else {
        record.viewLeft = -1;
    }
    record.zoom = zoom;
    record.angle = angle;
}

void CTgsFrame::ViewFromBlur(uint8_t page, int32_t cx, int32_t cy, double zoom, double turns)
{
    CScene* scene = PageScene(page);
    LONG state[4];
    // With no scene, or when BgBlurFinalState fails, the view is left unchanged.
    if (scene == nullptr || BgBlurFinalState(*scene, cx, cy, zoom, turns, state) != 0)
        return;
    // With no turns the state is x, y, width and height, so {5, 6, 100, 50} becomes the rectangle
    // {5, 6, 105, 56}. With turns, state[2] is stored as the angle and the zoom is stored with the
    // point.
    if (turns == 0.0) {
        const int32_t rect[4] = {state[0], state[1], ClampToInt32(int64_t{state[0]} + state[2]),
                                 ClampToInt32(int64_t{state[1]} + state[3])};
        SetPageView(page, state[0], state[1], rect, 0.0, Page(page).angle);
    } else {
        SetPageView(page, state[0], state[1], nullptr, zoom, state[2]);
    }
}

// ---- sprite and window animations ----

namespace {

// The last character of a picture name's file part without its extension, upper-cased.
char NameMark(const char* name)
{
    // The loop tracks the last dot after the last path separator. A Shift JIS lead byte skips its
    // trail byte, so that byte is never taken for a dot or separator. For example, "bg\ev01s.png"
    // gives 'S', and "a.b/c" gives 'C' because the separator resets the dot.
    const char* end = name + strlen(name);
    const char* dot = nullptr;
    for (const char* p = name; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '.')
            dot = p;
        else if (c == '\\' || c == '/')
            dot = nullptr;
        else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
            p += p + 1 < end ? 1 : 0; // a double-byte character's trail byte is no mark
    }
    const char* stop = dot != nullptr ? dot : end;
    // An empty file part such as ".png" gives 0.
    if (stop == name)
        return 0;
    const char c = stop[-1];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const char* a, const char* b)
{
    // Names are compared case-insensitively. A null on either side never matches.
    return a != nullptr && b != nullptr && lstrcmpiA(a, b) == 0;
}

} // namespace

void CTgsFrame::SetPriorityRange(int group)
{
    // Groups 0..2 get a range from their base and slot count, where high = base + 100 × (slots -
    // 1); a base of 1000 with 5 slots gives 1000..1400. Any other group gets 10000 for both.
    if (group < 0 || group > 2) {
        g_spPriorityLow = g_spPriorityHigh = 10000;
        return;
    }
    const size_t g = static_cast<size_t>(group);
    g_spPriorityLow = static_cast<uint32_t>(kGroupBase[g]);
    g_spPriorityHigh = static_cast<uint32_t>(kGroupBase[g] + 100 * (kGroupSlots[g] - 1));
}

void CTgsFrame::PlaceFromReport(TgsSpriteRecord& record, uint8_t page, int group, int n,
                                const CEffectArgs& report)
{
    // A report whose value 2 is negative, or missing (which defaults to -1), places nothing.
    if (report.IntAt(2, -1) < 0)
        return;
    // Values 0 and 1 are offsets added to the current position, with the sum clamped.
    record.x = ClampToInt32(int64_t{record.x} + report.IntAt(0));
    record.y = ClampToInt32(int64_t{record.y} + report.IntAt(1));
    double zoomFlag = 0.0;
    report.GetDouble(8, &zoomFlag);
    // Only a nonzero double 8 brings new zoom data. Turns are stored as turns × 512, so 0.25
    // becomes 128.
    if (zoomFlag != 0.0) {
        double zoom = 1.0, turns = 0.0;
        report.GetDouble(4, &zoom);
        report.GetDouble(5, &turns);
        record.animationZoom = zoom;
        record.animationAngle = Clamp32(turns * 512.0);
        record.zoomX = report.IntAt(6);
        record.zoomY = report.IntAt(7);
    }
    // Value 3 reorders the sprite: 1 sends it to the bottom and 2 to the top.
    const int32_t order = report.IntAt(3);
    if (order == 1)
        MoveSpriteToBottom(n, page, group, true);
    else if (order == 2)
        MoveSpriteToTop(n, page, group, true);
}

int CTgsFrame::StartSpPanime(int n, const char* text, int32_t a, uint8_t page, int group, bool remember)
{
    StopTransition();
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    // The results are 1 for no slot (or, when remembering, a text too long for the record), 2 for
    // no sprite, 3 for a failed start, and direct-apply failures shifted by 4.
    if (record == nullptr)
        return 1;
    if (record->sprite == nullptr)
        return 2;
    // A remembered animation must start again as it was: its text must fit the record.
    if (remember && !TextFits(text))
        return 1;
    ReleaseManagedObject(&record->effect);
    record->pendingKind = 0;
    // A remembered animation starts even during a skip, as long as effects are on, so the record's
    // pending state matches a running effect.
    if (EffectsOn() && (remember || !SkipRequested())) {
        SetPriorityRange(group);
        if (StartRow(TgsEffectStart::SpPanime, &record->effect, Screen(page),
                     {record->sprite, text, a, remember, !remember}) != 0)
            return 3;
        CEffectArgs report;
        if (record->effect->Query(&report) == 0)
            PlaceFromReport(*record, page, group, n, report);
        // pendingKind 1, together with the argument and the text, is what lets the animation be
        // started again later.
        if (remember) {
            record->pendingKind = 1;
            record->pendingArgument = a;
            CopyText(record->pendingText, text);
        }
        return 0;
    }
    const int r = ApplySpPanime(n, text, page, group);
    return r != 0 ? r + 4 : 0;
}

int CTgsFrame::ApplySpPanime(int n, const char* text, uint8_t page, int group)
{
    // The direct form has the same checks as StartSpPanime but runs the sp_panime callback once,
    // with a leading 1, the sprite and the text.
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    if (record == nullptr)
        return 1;
    if (record->sprite == nullptr)
        return 2;
    EffectCallbackFunc apply =
        g_pObjectPluginManager != nullptr ? g_pObjectPluginManager->FindCallbackFunc("sp_panime") : nullptr;
    if (apply == nullptr)
        return -2;
    SetPriorityRange(group);
    CEffectArgs in;
    in.AddInt(1);
    in.AddObject(static_cast<CDrawable*>(record->sprite));
    in.AddText(text);
    CEffectArgs out;
    const int r = apply(in, &out);
    if (r != 0)
        return r;
    // Output values 3 and 4 are the end position relative to the sprite's origin, not offsets from
    // its current place.
    record->x = ClampToInt32(int64_t{out.IntAt(3)} + record->originX);
    record->y = ClampToInt32(int64_t{out.IntAt(4)} + record->originY);
    // Output value 7 gates zoom here; unlike PlaceFromReport, the zoom centre is left unchanged.
    if (out.IntAt(7) != 0) {
        double zoom = 1.0, turns = 0.0;
        out.GetDouble(8, &zoom);
        out.GetDouble(9, &turns);
        record->animationZoom = zoom;
        record->animationAngle = Clamp32(turns * 512.0);
    }
    const int32_t order = out.IntAt(6);
    if (order == 1)
        MoveSpriteToBottom(n, page, group, true);
    else if (order == 2)
        MoveSpriteToTop(n, page, group, true);
    return 0;
}

// The window is placed from an animation's end point: its x corrected by its alignment.
void CTgsFrame::PlaceWindow(int64_t dx, int64_t dy)
{
    TgsWindowRecord& record = m_windowRecords[0];
    // When the message window does not exist, nothing is placed.
    if (!m_messageWindow)
        return;
    int64_t x = record.baseX + dx;
    const int32_t width = m_messageWindow->GetWidth();
    // Alignment 0 adds half the width and alignment 2 the whole width. baseX = 100, dx = 20 and a
    // width of 300 at alignment 0 give 270.
    if (record.alignment == 0)
        x += width / 2;
    else if (record.alignment == 2)
        x += width;
    record.textX = ClampToInt32(x);
    record.textY = ClampToInt32(record.baseY + dy);
    m_messageWindow->SetTextRect(record.textMode, record.textX, record.textY, -2, 0, 0, 0);
}

int CTgsFrame::StartWindowPanime(int n, const char* text, int32_t time)
{
    StopTransition();
    // The results are 1 for a window other than 0, 2 for no message window, 3 for a failed start,
    // and direct-apply failures shifted by 3.
    if (n > 0)
        return 1;
    if (!m_messageWindow)
        return 2;
    // Both window holders are released first, and only effects[0] gets the new effect.
    ReleaseWindowEffects(n);
    TgsWindowRecord& record = m_windowRecords[0];
    if (EffectsEffective()) {
        g_spPriorityLow = g_spPriorityHigh = 10000;
        CSprite* sprite = &m_messageWindow->GetSprite();
        if (StartRow(TgsEffectStart::WindowPanime, &record.effects[0], Screen(0),
                     {sprite, text, time, false, true}) != 0)
            return 3;
        CEffectArgs report;
        // As with sprites, a negative report value 2 means there is no end point to place from.
        if (record.effects[0]->Query(&report) == 0 && report.IntAt(2, -1) >= 0)
            PlaceWindow(report.IntAt(0), report.IntAt(1));
        return 0;
    }
    const int r = ApplyWindowPanime(n, text, time);
    return r != 0 ? r + 3 : 0;
}

int CTgsFrame::ApplyWindowPanime(int n, const char* text, int32_t /*time*/)
{
    if (n > 0)
        return 1;
    if (!m_messageWindow)
        return 2;
    EffectCallbackFunc apply =
        g_pObjectPluginManager != nullptr ? g_pObjectPluginManager->FindCallbackFunc("sp_panime") : nullptr;
    if (apply == nullptr)
        return -2;
    g_spPriorityLow = g_spPriorityHigh = 10000;
    CSprite& sprite = m_messageWindow->GetSprite();
    // The sprite's position is read before the callback runs. The callback's output values 3 and 4
    // are an absolute end point, so the offsets are that point minus this position: x = 50 and an
    // output of 80 give dx = 30.
    const int32_t x = sprite.GetX(), y = sprite.GetY();
    CEffectArgs in;
    in.AddInt(1);
    in.AddObject(static_cast<CDrawable*>(&sprite));
    in.AddText(text);
    CEffectArgs out;
    const int r = apply(in, &out);
    if (r != 0)
        return r;
    PlaceWindow(int64_t{out.IntAt(3)} - x, int64_t{out.IntAt(4)} - y);
    return 0;
}

// Takes the record's sprite and picture off it for a fading change: the picture becomes the
// sprite's own (a copy when the other page shows it too), so the effect may delete both.
CSprite* CTgsFrame::DetachSprite(TgsSpriteRecord& record)
{
    // The running effect is released first so it no longer drives the sprite being taken off. The
    // record is then emptied so LoadSpriteImage can fill it afresh.
    ReleaseManagedObject(&record.effect);
    record.pendingKind = 0;
    CSprite* sprite = record.sprite;
    CImage* image = record.image;
    record.sprite = nullptr;
    record.image = nullptr;
    record.name[0] = 0;
    if (image != nullptr) {
        // TakeImage yields a picture the sprite may own outright, which is the same one, a copy,
        // or null.
        CImage* own = TakeImage(image);
        // With no sprite to own it, the picture is deleted here.
        if (sprite == nullptr) {
            delete own;
        } else if (own == nullptr) {
            // No copy of a shared picture: the sprite must not take the other page's with it (it
            // leaves its list as it is deleted).
            delete sprite;
            return nullptr;
        } else if (own != image) {
            sprite->ReplaceImage(own);
        }
    }
    return sprite;
}

void CTgsFrame::DeleteDetached(CSprite* sprite, uint8_t page)
{
    // A null sprite is ignored. The picture is read before the sprite is deleted, and the sprite
    // leaves the page's scene list before either is deleted.
    if (sprite == nullptr)
        return;
    CImage* image = sprite->GetImage();
    if (CScene* scene = PageScene(page))
        scene->GetList().Remove(sprite);
    delete sprite;
    delete image;
}

int CTgsFrame::StartSpCfade(int n, const char* name, int32_t placeMode, int32_t time, bool loadArg,
                            uint8_t page, int group)
{
    StopTransition();
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    // The results are 1 for no slot, 2 for an empty slot with no name, 4 for a failed load and 5
    // for a failed start. The same name with no reload flag and a negative place mode keeps the
    // sprite as it is. A new sprite with a negative place mode is placed with mode 0.
    if (record == nullptr)
        return 1;
    if (record->sprite != nullptr) {
        if (name != nullptr && SameName(record->name, name) && record->reload == 0 && placeMode < 0)
            return 0;
    } else {
        if (name == nullptr || *name == 0)
            return 2;
        if (placeMode < 0)
            placeMode = 0;
    }
    CSprite* old = DetachSprite(*record);
    if (LoadSpriteImage(n, name, page, group, loadArg) != 0) {
        DeleteDetached(old, page);
        return 4;
    }
    if (placeMode >= 0)
        PlaceSprite(n, placeMode, 0, page, group);
    // Only a skip stops the fade, not effects being off. The old sprite is then deleted and the
    // new one is shown at once.
    if (SkipRequested()) {
        DeleteDetached(old, page);
        return 0;
    }
    // On success the old sprite is handed to the effect as its second object.
    if (StartRow(TgsEffectStart::SpCfade, &record->effect, Screen(page),
                 {record->sprite, old, record->priority, time, true}) != 0) {
        DeleteDetached(old, page);
        return 5;
    }
    return 0;
}

int CTgsFrame::StartSpChange(int n, const char* name, const char* text, uint8_t mode, int32_t time,
                             bool zoomFlag, uint8_t page, int group)
{
    StopTransition();
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    // The results are 1 for no slot, an empty name or mode above 2, 2 for no sprite, 3 for the
    // same picture without reload, 4 for a failed load, 5 for a failed start, and direct-apply
    // failures shifted by 5.
    if (record == nullptr || name == nullptr || *name == 0 || mode > 2)
        return 1;
    if (record->sprite == nullptr)
        return 2;
    if (SameName(record->name, name) && record->reload == 0)
        return 3;
    CSprite* old = DetachSprite(*record);
    if (LoadSpriteImage(n, name, page, group, false) != 0) {
        DeleteDetached(old, page);
        return 4;
    }
    uint8_t changeMode = mode;
    // Mode 2 takes the change from the name's mark: "ev01m.png" gives 'M' and so mode 3. A name
    // with no known mark gives 0.
    if (mode == 2) {
        switch (NameMark(name)) {
        case 'S':
            changeMode = 2;
            break;
        case 'M':
            changeMode = 3;
            break;
        case 'X':
            changeMode = 4;
            break;
        default:
            changeMode = 0;
            break;
        }
    }
    // With no animation the old sprite is dropped and the text's end state is applied to the new
    // sprite directly.
    if (!EffectsEffective()) {
        DeleteDetached(old, page);
        const int r = ApplySpPanime(n, text, page, group);
        return r != 0 ? r + 5 : 0;
    }
    SetPriorityRange(group);
    if (StartRow(TgsEffectStart::SpChange, &record->effect, Screen(page),
                 {record->sprite, old, text, changeMode, record->priority, zoomFlag, time, true}) != 0) {
        DeleteDetached(old, page);
        return 5;
    }
    CEffectArgs report;
    if (record->effect->Query(&report) == 0)
        PlaceFromReport(*record, page, group, n, report);
    return 0;
}

int CTgsFrame::StartSpPartsFromList(int n, int32_t number, uint8_t page, int group, bool remember)
{
    StopTransition();
    TgsSpriteRecord* record = FindSpriteSlot(n, page, group);
    if (record == nullptr)
        return 1;
    if (record->sprite == nullptr || record->image == nullptr)
        return 2;
    if (number < 0 || number > 6)
        return 3;
    const char mark = NameMark(record->name);
    // The mark picks the list base: 20 for 'S', 80 for 'X' and 40 otherwise. Mark 'X' with number
    // 6 gives 86, so the list is "SYS/CA086.TXT".
    const int32_t base = mark == 'S' ? 20 : (mark == 'X' ? 80 : 40);
    char list[32];
    std::snprintf(list, sizeof list, "SYS/CA0%02d.TXT", base + number);
    const int32_t offset = PictureOffset(record->name, number);
    ReleaseManagedObject(&record->effect);
    record->pendingKind = 0;
    // The picture number and the remembered part list are stored even when no effect starts, so a
    // saved state keeps them.
    record->picture = number;
    if (remember) {
        record->pendingKind = 2;
        record->pendingArgument = number;
    }
    if (!EffectsEffective())
        return 0;
    // The top edge moves down by the picture's stored offset, with the sum clamped.
    const int32_t left = record->Left(), top = ClampToInt32(int64_t{record->Top()} + offset);
    if (StartRow(TgsEffectStart::SpPartsFromList, &record->effect, Screen(page),
                 {list, left, top, record->priority, false, 1.0, true}) != 0)
        return 4;
    return 0;
}

int32_t CTgsFrame::PictureOffset(const char* name, int32_t number) const
{
    // The offset table is the first block of the picture file's extension chain.
    CFileStream file;
    // Any failure gives an offset of 0: no name, an unopenable file, a bad header, an empty chain,
    // or a chain outside the file.
    if (name == nullptr || file.OpenInMemory(name) != 0 || file.GetBuffer() == nullptr)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(file.GetBuffer());
    ElgHeader header;
    // The chain offset is checked against the file size before it is subtracted, so the size test
    // cannot wrap.
    if (ParseElgHeader(bytes, file.GetSize(), header) != 0 || header.chainSize == 0 ||
        header.chainOffset > file.GetSize() || header.chainSize > file.GetSize() - header.chainOffset)
        return 0;
    return FindPictureOffset(bytes + header.chainOffset, header.chainSize, number);
}

void CTgsFrame::ReleaseEffects()
{
    // Every layer slot is released at once and has its kind cleared; none runs out its closing
    // steps.
    for (int layer = 0; layer < 3; ++layer)
        StopLayerEffect(layer, true);
    for (TgsPageRecord& page : m_pages) {
        for (CLayerEffect*& holder : page.effects)
            ReleaseManagedObject(&holder);
    }
    // Every sprite record in the three groups loses its effect and its remembered animation.
    auto releaseAll = [](auto& records) {
        for (TgsSpriteRecord& r : records) {
            ReleaseManagedObject(&r.effect);
            r.pendingKind = 0;
        }
    };
    releaseAll(m_groupA);
    releaseAll(m_groupB);
    releaseAll(m_groupC);
    ReleaseWindowEffects(0);
}
