// Natives 260-314 of scene objects and the task list (see scene_natives.h).
#include "natives/scene_natives.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "display/canvas_quad_object.h"
#include "display/canvas_region_object.h"
#include "display/color_rect_object.h"
#include "display/image_region_object.h"
#include "display/primitive_list_object.h"
#include "display/render_state_object_a.h"
#include "display/render_state_object_b.h"
#include "display/screen.h"
#include "display/textured_quad.h"
#include "display/transition_object.h"
#include "display/triangle_object.h"
#include "natives/native_args.h"
#include "natives/surface_natives.h"

namespace {

// The failure answer of the task-list and by-kind natives, seen by scripts as -1.
constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);
// A rectangle word equal to this means no rectangle (see RectAt).
constexpr uint32_t kAbsent = 65535;
// Point lists from scripts: at least 2 points, at most this many (and inside script memory).
constexpr uint32_t kMaxPoints = 65536;

CScriptHostBase* Host(SobNativeArgs& a) { return NativeHost(a); }

// Null without a host; otherwise whatever the host's object lookup gives for the handle in word k.
CTask* TaskAt(SobNativeArgs& a, uint32_t k)
{
    CScriptHostBase* host = Host(a);
    return host != nullptr ? host->Object<CTask>(a.U32(k)) : nullptr;
}

CSurface* SurfaceAt(SobNativeArgs& a, uint32_t k)
{
    CScriptHostBase* host = Host(a);
    return host != nullptr ? host->Object<CSurface>(a.U32(k)) : nullptr;
}

// All four words are read before the check, so a short argument block faults even for an absent
// rectangle. When word k equals 65535 the result is null, and callers pass that null on to the
// factory.
const RECT* RectAt(SobNativeArgs& a, uint32_t k, RECT* r)
{
    *r = {a.I32(k), a.I32(k + 1), a.I32(k + 2), a.I32(k + 3)};
    return a.U32(k) == kAbsent ? nullptr : r;
}

uint32_t Flag(bool b) { return b ? 1 : 0; }

// A new scene object's handle (as a task), or 0; deleted again when no handle is left for it.
uint32_t Adopt(SobNativeArgs& a, int code, CTask* task)
{
    // Any nonzero factory code, a null object or no host gives 0. When the host hands out no
    // handle (0), the object is deleted through the display, so no object is left that a script
    // could not reach.
    CScriptHostBase* host = Host(a);
    if (code != 0 || task == nullptr || host == nullptr)
        return 0;
    const uint32_t handle = host->ObjectHandle(task);
    if (handle == 0)
        g_pDisplay->DeleteSceneObject(task);
    return handle;
}

bool Ready(SobNativeArgs& a)
{
    // All three must hold before any factory runs: no fault from reading the words, a display to
    // build on, and a host to issue the handle.
    return !a.Faulted() && g_pDisplay != nullptr && Host(a) != nullptr;
}

// Sides from 0 to kMaxScriptImageSide inclusive pass; negatives fail.
bool SideFits(int32_t side) { return side >= 0 && side <= kMaxScriptImageSide; }

// Makes a scene object through one of the display's factories and hands back its handle.
template <class T, class... Params, class... Args>
uint32_t Make(SobNativeArgs& a, int (CScreen::*factory)(T**, Params...), Args... args)
{
    // Params come from the factory's signature and Args from the call, so each argument is
    // converted to its parameter as in a plain call.
    T* object = nullptr;
    const int code = (g_pDisplay->*factory)(&object, args...);
    return Adopt(a, code, object);
}

// A piece of a surface: surface, source rectangle (absent when its left is 65535), x, y.
template <class T>
uint32_t MakeRegion(SobNativeArgs& a, int (CScreen::*factory)(T**, CSurface*, const RECT*, LONG, LONG))
{
    // Words: 0 surface, 1 to 4 rectangle, 5 x, 6 y. All are read before Ready, so a short block
    // faults before anything is made.
    CSurface* surface = SurfaceAt(a, 0);
    RECT r;
    const RECT* rect = RectAt(a, 1, &r);
    const int32_t x = a.I32(5), y = a.I32(6);
    if (!Ready(a) || surface == nullptr)
        return 0;
    return Make(a, factory, surface, rect, x, y);
}

// A quad drawn from a texture: texture, x, y, source rectangle (absent when its left is 65535).
template <class T>
uint32_t MakeQuad(SobNativeArgs& a, int (CScreen::*factory)(T**, CSurface*, LONG, LONG, const RECT*))
{
    // Words: 0 texture, 1 x, 2 y, 3 to 6 rectangle.
    CSurface* texture = SurfaceAt(a, 0);
    const int32_t x = a.I32(1), y = a.I32(2);
    RECT r;
    const RECT* rect = RectAt(a, 3, &r);
    if (!Ready(a) || texture == nullptr)
        return 0;
    return Make(a, factory, texture, x, y, rect);
}

// Moves a task to a priority through one of the list's two placings: task, priority, only if changed.
uint32_t PlaceTask(SobNativeArgs& a, int (CTaskList::*place)(CTask*, uint32_t, bool))
{
    // A missing task or display gives -1; otherwise the list's own answer is returned, cast to 32
    // bits.
    CTask* task = TaskAt(a, 0);
    const uint32_t priority = a.U32(1);
    const bool onlyIfChanged = a.U32(2) != 0;
    if (task == nullptr || g_pDisplay == nullptr)
        return kMinus1;
    return static_cast<uint32_t>((g_pDisplay->*place)(task, priority, onlyIfChanged));
}

} // namespace

uint32_t NativeScene260(SobNativeArgs& a)
{
    return MakeRegion(a, &CScreen::CreateImageRegion);
}

uint32_t NativeScene261(SobNativeArgs& a)
{
    return MakeQuad(a, &CScreen::CreateTexturedQuad);
}

uint32_t NativeScene262(SobNativeArgs& a)
{
    // Words: 0 point count, 1 x list address, 2 y list address, 3 colour, 4 primitive type. The
    // type keeps only its low 8 bits.
    const uint32_t count = a.U32(0);
    const uint32_t argb = a.U32(3);
    const uint8_t type = static_cast<uint8_t>(a.U32(4));
    // Word 5 asks the object to keep the caller's lists rather than copies. The lists it could
    // keep here are this call's copies, which end with it: the word is read (a short argument
    // block still faults) and the object always takes copies of its own.
    a.U32(5);
    // The count limit also bounds each list at 262144 bytes, so 4 * count cannot overflow. For
    // example, with count 3 each list is 12 bytes.
    if (count < 2 || count > kMaxPoints)
        return 0;
    // Each list must lie inside the script block that holds it.
    uint8_t* xs = NativeBlockSpan(a, a.U32(1), 4 * count);
    // The y list is checked only when the x list passed, so a bad call marks at most one fault.
    uint8_t* ys = xs != nullptr ? NativeBlockSpan(a, a.U32(2), 4 * count) : nullptr;
    if (!Ready(a) || xs == nullptr || ys == nullptr)
        return 0;
    // The bytes are taken as they lie in script memory, and each 4-byte word becomes one LONG.
    std::vector<LONG> px(count), py(count);
    std::memcpy(px.data(), xs, 4 * count);
    std::memcpy(py.data(), ys, 4 * count);
    return Make(a, &CScreen::CreatePrimitiveList, static_cast<LONG>(count), px.data(), py.data(), argb, type,
                false);
}

uint32_t NativeScene263(SobNativeArgs& a)
{
    // Words: 0 width, 1 height, 2 colour, 3 x, 4 y.
    const int32_t w = a.I32(0), h = a.I32(1), x = a.I32(3), y = a.I32(4);
    const uint32_t argb = a.U32(2);
    if (!Ready(a) || !SideFits(w) || !SideFits(h))
        return 0;
    return Make(a, &CScreen::CreateColorRect, w, h, argb, x, y);
}

uint32_t NativeScene264(SobNativeArgs& a)
{
    // Words 0 to 5 go to the factory in order, followed by the colour (word 6) and x, y (words 7,
    // 8).
    int32_t v[6];
    for (uint32_t i = 0; i < 6; ++i)
        v[i] = a.I32(i);
    const uint32_t argb = a.U32(6);
    const int32_t x = a.I32(7), y = a.I32(8);
    if (!Ready(a))
        return 0;
    return Make(a, &CScreen::CreateTriangle, v[0], v[1], v[2], v[3], v[4], v[5], argb, x, y);
}

uint32_t NativeScene265(SobNativeArgs& a)
{
    return Ready(a) ? Make(a, &CScreen::CreateRenderStateA) : 0;
}

uint32_t NativeScene266(SobNativeArgs& a)
{
    return Ready(a) ? Make(a, &CScreen::CreateRenderStateB) : 0;
}

uint32_t NativeScene267(SobNativeArgs& a)
{
    return MakeRegion(a, &CScreen::CreateCanvasRegion);
}

uint32_t NativeScene268(SobNativeArgs& a)
{
    return MakeQuad(a, &CScreen::CreateCanvasQuad);
}

uint32_t NativeScene269(SobNativeArgs& a)
{
    CScriptHostBase* host = Host(a);
    const uint32_t dstWord = a.U32(0);
    // A word 0 of 0 means no destination and is allowed; any other word must name a surface, or
    // the call gives 0.
    CSurface* destination = host != nullptr && dstWord != 0 ? host->Object<CSurface>(dstWord) : nullptr;
    CSurface* source = SurfaceAt(a, 1);
    const int32_t wipe = a.I32(2), x = a.I32(3), y = a.I32(4), progress = a.I32(5);
    if (!Ready(a) || source == nullptr || (dstWord != 0 && destination == nullptr))
        return 0;
    return Make(a, &CScreen::CreateTransition, destination, source, wipe, x, y, progress);
}

uint32_t NativeScene270(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    if (task == nullptr || g_pDisplay == nullptr)
        return kMinus1;
    // Returns the display's own code for the deletion, or -1 when the task or display is missing.
    return static_cast<uint32_t>(g_pDisplay->DeleteSceneObject(task));
}

// --- the screen's task list ---
uint32_t NativeScene271(SobNativeArgs& a)
{
    // Group keeps only its low 8 bits: a word of 0x105 inserts into group 5.
    CTask* task = TaskAt(a, 0);
    const uint32_t priority = a.U32(1);
    const uint8_t group = static_cast<uint8_t>(a.U32(2));
    if (task == nullptr || g_pDisplay == nullptr)
        return kMinus1;
    return static_cast<uint32_t>(g_pDisplay->Insert(task, priority, group));
}

uint32_t NativeScene272(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    const uint32_t priority = a.U32(1);
    const uint8_t group = static_cast<uint8_t>(a.U32(2));
    if (task == nullptr || g_pDisplay == nullptr)
        return kMinus1;
    // As 271, but through InsertFirst.
    return static_cast<uint32_t>(g_pDisplay->InsertFirst(task, priority, group));
}

uint32_t NativeScene273(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    if (task == nullptr || g_pDisplay == nullptr)
        return kMinus1;
    // Remove gives no answer here, so a found task always yields 0.
    g_pDisplay->Remove(task);
    return 0;
}

uint32_t NativeScene274(SobNativeArgs& a)
{
    const uint32_t priority = a.U32(0);
    if (g_pDisplay == nullptr)
        return kMinus1;
    g_pDisplay->RemovePriority(priority);
    return 0;
}

uint32_t NativeScene275(SobNativeArgs&)
{
    if (g_pDisplay == nullptr)
        return kMinus1;
    // The qualified call runs CTaskList's own Clear rather than any Clear that CScreen declares.
    g_pDisplay->CTaskList::Clear();
    return 0;
}

uint32_t NativeScene276(SobNativeArgs&)
{
    return g_pDisplay != nullptr ? static_cast<uint32_t>(g_pDisplay->RestoreAll()) : kMinus1;
}

uint32_t NativeScene277(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    // Enabled keeps its low 8 bits, and the task's answer is returned as it is.
    const uint8_t enabled = static_cast<uint8_t>(a.U32(1));
    return task != nullptr ? task->SetEnabled(enabled) : kMinus1;
}

uint32_t NativeScene278(SobNativeArgs& a)
{
    const uint8_t enabled = static_cast<uint8_t>(a.U32(0));
    const uint32_t priority = a.U32(1);
    // Group is passed signed, unlike the 8-bit group of 271 and 272.
    const int32_t group = a.I32(2);
    if (g_pDisplay == nullptr)
        return kMinus1;
    g_pDisplay->SetEnabledWhere(enabled, priority, group);
    return 0;
}

uint32_t NativeScene279(SobNativeArgs& a)
{
    return PlaceTask(a, &CTaskList::SetPriority);
}

uint32_t NativeScene280(SobNativeArgs& a)
{
    return PlaceTask(a, &CTaskList::SetPriorityFirst);
}

// --- the task interface ---
uint32_t NativeScene283(SobNativeArgs& a)
{
    // Answers 1 once the task is found; the position itself is not checked.
    CTask* task = TaskAt(a, 0);
    const int32_t x = a.I32(1), y = a.I32(2);
    if (task == nullptr)
        return 0;
    task->SetPosition(x, y);
    return 1;
}

uint32_t NativeScene284(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    const int32_t w = a.I32(1), h = a.I32(2);
    // Both sides must fit before the task is changed; a bad side gives 0, like a missing task.
    if (task == nullptr || !SideFits(w) || !SideFits(h))
        return 0;
    task->SetSize(w, h);
    return 1;
}

uint32_t NativeScene285(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    const int32_t w = a.I32(1), h = a.I32(2), x = a.I32(3), y = a.I32(4);
    if (task == nullptr || !SideFits(w) || !SideFits(h))
        return 0;
    task->SetSizeAndPosition(w, h, x, y);
    return 1;
}

uint32_t NativeScene286(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    const int32_t dx = a.I32(1), dy = a.I32(2);
    if (task == nullptr)
        return 0;
    task->MoveBy(dx, dy);
    return 1;
}

uint32_t NativeScene287(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    const int32_t x = a.I32(1), y = a.I32(2);
    const bool exact = a.U32(3) != 0;
    // exact is any nonzero word 3. The answer is 1 for a hit, and 0 for a miss or a missing task.
    return task != nullptr ? Flag(task->HitTest(x, y, exact)) : 0;
}

uint32_t NativeScene288(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    CTask* other = TaskAt(a, 1);
    // Also gives 0 when either handle names no task.
    return task != nullptr && other != nullptr ? Flag(task->Overlaps(other)) : 0;
}

uint32_t NativeScene314(SobNativeArgs& a)
{
    CTask* task = TaskAt(a, 0);
    // Each out word 1 to 4 is either 0 or must name 4 bytes of script memory. All are checked
    // before GetBounds runs, so a bad one returns -1 with nothing written.
    for (uint32_t k = 1; k <= 4; ++k)
        if (!a.IsNull(k) && a.Span(k, 4) == nullptr)
            return kMinus1;
    if (a.Faulted() || task == nullptr)
        return kMinus1;
    RECT r{};
    // No bounds gives 0 and leaves every out cell untouched.
    if (!task->GetBounds(&r))
        return 0;
    const LONG values[4] = {r.left, r.top, r.right, r.bottom};
    // Words 1 to 4 receive left, top, right and bottom, and a 0 word skips its value.
    for (uint32_t k = 1; k <= 4; ++k)
        if (!a.IsNull(k))
            a.Out32(k, static_cast<uint32_t>(values[k - 1]));
    return 1;
}

// --- colour and geometry by kind: each row calls the operation of the object's own kind ---
namespace {

// Runs op on the task as the first of the kinds Ts it is; -1 when it is none of them.
template <class... Ts, class Op>
uint32_t ByKind(SobNativeArgs& a, Op op)
{
    // A fault from the words the caller read before this point also gives -1 without running op.
    CTask* task = TaskAt(a, 0);
    if (a.Faulted() || task == nullptr)
        return kMinus1;
    uint32_t result = kMinus1;
    bool done = false;
    // The fold tries Ts from left to right. After the first match, done skips the rest, so a task
    // that is several kinds gets only the op of the first kind listed.
    auto attempt = [&](auto* typed) {
        if (!done && typed != nullptr) {
            result = op(*typed);
            done = true;
        }
    };
    (attempt(dynamic_cast<Ts*>(task)), ...);
    return result;
}

// Gives vertex i of a task of one of the kinds Ts the script word i + 1, through set(object, i, word).
template <int kVertices, class... Ts, class Set> uint32_t SetEachVertex(SobNativeArgs& a, Set set)
{
    // All words are read before the task is resolved, so a short block faults and no vertex
    // changes. For 294, words 1 to 4 go to vertices 0 to 3.
    uint32_t words[kVertices];
    for (int i = 0; i < kVertices; ++i)
        words[i] = a.U32(1 + i);
    return ByKind<Ts...>(a, [&](auto& o) {
        for (int i = 0; i < kVertices; ++i)
            set(o, i, words[i]);
        return 0u;
    });
}

CSurface* OptionalSurfaceAt(SobNativeArgs& a, uint32_t k, bool* ok)
{
    // A word of 0 means no surface and sets ok; any other word must name a surface, or ok is
    // false.
    const uint32_t word = a.U32(k);
    CSurface* surface = word != 0 ? SurfaceAt(a, k) : nullptr;
    *ok = word == 0 || surface != nullptr;
    return surface;
}

} // namespace

uint32_t NativeScene281(SobNativeArgs& a)
{
    // A missing source gives -1 before the task is looked up.
    CSurface* source = SurfaceAt(a, 1);
    if (source == nullptr)
        return kMinus1;
    return ByKind<CTransitionObject>(a, [&](CTransitionObject& t) { return static_cast<uint32_t>(t.SetSource(source)); });
}

uint32_t NativeScene282(SobNativeArgs& a)
{
    const int32_t x = a.I32(1), y = a.I32(2);
    RECT r;
    // Rectangle words are 3 to 6, absent when word 3 is 65535. SetPositionRect's success becomes 1
    // or 0.
    const RECT* rect = RectAt(a, 3, &r);
    return ByKind<CTransitionObject, CTexturedQuad, CImageRegionObject>(a, [&](auto& o) { return Flag(o.SetPositionRect(x, y, rect)); });
}

uint32_t NativeScene289(SobNativeArgs& a)
{
    const int32_t angle = a.I32(1), pivot = a.I32(2);
    // Only a primitive list reports success; for a quad or colour rectangle the answer is 0
    // whatever Rotate did.
    return ByKind<CTexturedQuad, CColorRectObject, CPrimitiveListObject>(a, [&](auto& o) {
        if constexpr (std::is_same_v<std::decay_t<decltype(o)>, CPrimitiveListObject>)
            return Flag(o.Rotate(angle, pivot));
        else {
            o.Rotate(angle, pivot);
            return 0u;
        }
    });
}

uint32_t NativeScene290(SobNativeArgs& a)
{
    // Each of the three words keeps only its low 8 bits.
    const uint8_t e = static_cast<uint8_t>(a.U32(1)), src = static_cast<uint8_t>(a.U32(2)), dst = static_cast<uint8_t>(a.U32(3));
    return ByKind<CTexturedQuad, CColorRectObject, CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) {
        o.SetBlendStates(e, src, dst);
        return 0u;
    });
}

uint32_t NativeScene291(SobNativeArgs& a)
{
    const bool additive = a.U32(1) != 0;
    const int32_t alpha = a.I32(2), brightness = a.I32(3);
    return ByKind<CTexturedQuad, CColorRectObject, CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) {
        // Only the textured quad takes brightness. The other kinds get additive and alpha, and
        // word 3 is read but not passed to them.
        if constexpr (std::is_same_v<std::decay_t<decltype(o)>, CTexturedQuad>)
            o.SetBlend(additive, alpha, brightness);
        else
            o.SetBlend(additive, alpha);
        return 0u;
    });
}

uint32_t NativeScene292(SobNativeArgs& a)
{
    const uint32_t rgb = a.U32(1);
    return ByKind<CTexturedQuad, CColorRectObject, CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) {
        o.SetRgb(rgb);
        return 0u;
    });
}

uint32_t NativeScene293(SobNativeArgs& a)
{
    const int32_t index = a.I32(1);
    const uint32_t rgb = a.U32(2);
    return ByKind<CTexturedQuad, CColorRectObject, CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) {
        // The index is passed on as given; no range check happens here.
        o.SetVertexRgb(index, rgb);
        return 0u;
    });
}

uint32_t NativeScene294(SobNativeArgs& a)
{
    return SetEachVertex<4, CTexturedQuad, CColorRectObject>(
        a, [](auto& o, int i, uint32_t rgb) { o.SetVertexRgb(i, rgb); });
}

uint32_t NativeScene295(SobNativeArgs& a)
{
    // Three vertices take words 1 to 3, for a triangle only.
    return SetEachVertex<3, CTriangleObject>(a, [](auto& o, int i, uint32_t rgb) { o.SetVertexRgb(i, rgb); });
}

uint32_t NativeScene296(SobNativeArgs& a)
{
    const int32_t alpha = a.I32(1);
    return ByKind<CTexturedQuad, CColorRectObject, CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) {
        o.SetAlpha(alpha);
        return 0u;
    });
}

uint32_t NativeScene297(SobNativeArgs& a)
{
    const int32_t index = a.I32(1), alpha = a.I32(2);
    return ByKind<CTexturedQuad, CColorRectObject, CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) {
        o.SetVertexAlpha(index, alpha);
        return 0u;
    });
}

uint32_t NativeScene298(SobNativeArgs& a)
{
    // The alpha word is reinterpreted as signed, so 0xFFFFFFFF arrives as -1.
    return SetEachVertex<4, CTexturedQuad, CColorRectObject>(
        a, [](auto& o, int i, uint32_t alpha) { o.SetVertexAlpha(i, static_cast<int32_t>(alpha)); });
}

uint32_t NativeScene299(SobNativeArgs& a)
{
    return SetEachVertex<3, CTriangleObject>(
        a, [](auto& o, int i, uint32_t alpha) { o.SetVertexAlpha(i, static_cast<int32_t>(alpha)); });
}

uint32_t NativeScene300(SobNativeArgs& a)
{
    const uint8_t op = static_cast<uint8_t>(a.U32(1)), a1 = static_cast<uint8_t>(a.U32(2)), a2 = static_cast<uint8_t>(a.U32(3));
    // Three 8-bit values from words 1 to 3; a textured quad is the only kind that takes them.
    return ByKind<CTexturedQuad>(a, [&](CTexturedQuad& q) {
        q.SetColorStage(op, a1, a2);
        return 0u;
    });
}

uint32_t NativeScene301(SobNativeArgs& a)
{
    const uint8_t op = static_cast<uint8_t>(a.U32(1)), a1 = static_cast<uint8_t>(a.U32(2)), a2 = static_cast<uint8_t>(a.U32(3));
    return ByKind<CTexturedQuad>(a, [&](CTexturedQuad& q) {
        q.SetAlphaStage(op, a1, a2);
        return 0u;
    });
}

uint32_t NativeScene302(SobNativeArgs& a)
{
    int32_t v[8];
    for (uint32_t i = 0; i < 8; ++i)
        v[i] = a.I32(1 + i);
    // Words 1 to 8 go to SetCorners in order.
    return ByKind<CTexturedQuad, CColorRectObject>(a, [&](auto& o) {
        o.SetCorners(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        return 0u;
    });
}

uint32_t NativeScene303(SobNativeArgs& a)
{
    const int32_t w = a.I32(1), h = a.I32(2);
    // Bad sides give -1 before the task is looked up, so a wrong kind and a bad size look alike to
    // the script.
    if (!SideFits(w) || !SideFits(h))
        return kMinus1;
    return ByKind<CColorRectObject>(a, [&](CColorRectObject& o) {
        o.SetSize(w, h);
        return 0u;
    });
}

uint32_t NativeScene304(SobNativeArgs& a)
{
    const int32_t w = a.I32(1), h = a.I32(2), x = a.I32(3), y = a.I32(4);
    if (!SideFits(w) || !SideFits(h))
        return kMinus1;
    return ByKind<CColorRectObject>(a, [&](CColorRectObject& o) {
        o.SetSizeAndPosition(w, h, x, y);
        return 0u;
    });
}

uint32_t NativeScene305(SobNativeArgs& a)
{
    const uint8_t type = static_cast<uint8_t>(a.U32(1));
    return ByKind<CPrimitiveListObject>(a, [&](CPrimitiveListObject& o) {
        o.SetPrimitiveType(type);
        return 0u;
    });
}

uint32_t NativeScene306(SobNativeArgs& a)
{
    const int32_t index = a.I32(1), x = a.I32(2), y = a.I32(3);
    // SetPoint's success becomes 1 or 0, and a task of neither kind gives -1.
    return ByKind<CTriangleObject, CPrimitiveListObject>(a, [&](auto& o) { return Flag(o.SetPoint(index, x, y)); });
}

uint32_t NativeScene307(SobNativeArgs& a)
{
    const int32_t x0 = a.I32(1), y0 = a.I32(2), x1 = a.I32(3), y1 = a.I32(4);
    return ByKind<CPrimitiveListObject>(a, [&](CPrimitiveListObject& o) { return Flag(o.SetLine(x0, y0, x1, y1)); });
}

uint32_t NativeScene308(SobNativeArgs& a)
{
    int32_t v[6];
    for (uint32_t i = 0; i < 6; ++i)
        v[i] = a.I32(1 + i);
    return ByKind<CTriangleObject>(a, [&](CTriangleObject& o) {
        // Words 1 to 6 go to SetPoints in order, for a triangle only.
        o.SetPoints(v[0], v[1], v[2], v[3], v[4], v[5]);
        return 0u;
    });
}

uint32_t NativeScene309(SobNativeArgs& a)
{
    const int32_t progress = a.I32(1);
    // DrawStep's own answer is passed back as 32 bits.
    return ByKind<CTransitionObject>(a, [&](CTransitionObject& t) { return static_cast<uint32_t>(t.DrawStep(progress)); });
}

uint32_t NativeScene310(SobNativeArgs&)
{
    // No public transition operation without words besides those named elsewhere.
    return kMinus1;
}

uint32_t NativeScene311(SobNativeArgs& a)
{
    bool ok = false;
    CSurface* destination = OptionalSurfaceAt(a, 1, &ok);
    // A nonzero word 1 that names no surface gives -1, while a word 1 of 0 passes null as the
    // destination.
    if (!ok)
        return kMinus1;
    return ByKind<CTransitionObject>(a, [&](CTransitionObject& t) { return static_cast<uint32_t>(t.SetDestination(destination)); });
}

uint32_t NativeScene312(SobNativeArgs&)
{
    // No further transition operation of that shape exists in our transition object.
    return kMinus1;
}

uint32_t NativeScene313(SobNativeArgs&)
{
    // Answers -1 for every call, as 310 and 312 do.
    return kMinus1;
}
