// The screen's object factory and lists; see screen.h.
#include "display/screen.h"

#include "display/canvas_quad_object.h"
#include "display/canvas_region_object.h"
#include "display/canvas_texture.h"
#include "display/color_rect_object.h"
#include "display/file_image_surface.h"
#include "display/image_region_object.h"
#include "display/primitive_list_object.h"
#include "display/render_state_object_a.h"
#include "display/render_state_object_b.h"
#include "display/text_surface.h"
#include "display/textured_quad.h"
#include "display/transition_object.h"
#include "display/triangle_object.h"
#include "display/surface_borrowers.h"

#include "display/blank_surface.h"
#include "display/canvas_surface.h"
#include "display/dd_image.h"
#include "display/dd_surface.h"
#include "display/surface_sprite.h"
#include "drawing/primitive_object.h"
#include "drawing/sprite.h"
#include "drawing/text_image.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// The creators' common road: out nulled, the object made and its creation step run (a failure
// deletes it and is returned as it is), then list(object) and out set.
template <class T, class Step, class List>
int Build(T** out, int noMemory, Step&& step, List&& list)
{
    // A null out slot is answered with noMemory before anything is allocated, the same code a
    // failed allocation gives.
    if (!out)
        return noMemory;
    *out = nullptr;
    // Nothrow new turns an allocation failure into a null pointer, answered with noMemory, so no
    // exception leaves a creator.
    T* object = new (std::nothrow) T();
    if (!object)
        return noMemory;
    // The step's own nonzero code is passed back unchanged; deleting first means a half-made
    // object is neither listed nor handed out, and *out stays null.
    if (const int result = step(object); result != 0) {
        delete object;
        return result;
    }
    // Listing comes only after a step returned 0, so the screen's lists hold only fully made
    // objects; *out is written last.
    list(object);
    *out = object;
    return 0;
}

} // namespace

// Surfaces are listed through AdoptSurface, which stamps them with the current object group that
// DeleteObjectsByGroup later reads back through GetGroup.
template <class T, class Step>
int CScreen::MakeSurface(T** out, int noMemory, Step&& step)
{
    return Build(out, noMemory, step, [this](T* object) { AdoptSurface(object); });
}

// Drawables are recorded with m_drawableGroup, not the object group, and are removed by
// DeleteDrawablesByGroup or DeleteAllDrawables rather than by the object-group deletion.
template <class T, class Step>
int CScreen::MakeDrawable(T** out, int noMemory, Step&& step)
{
    return Build(out, noMemory, step,
                 [this](T* object) { m_drawables.push_back(DrawableEntry{object, m_drawableGroup}); });
}

// Scene objects are listed through AdoptSceneObject, which keeps the group beside the task pointer
// in the list entry.
template <class T, class Step>
int CScreen::MakeSceneObject(T** out, int noMemory, Step&& step)
{
    return Build(out, noMemory, step, [this](T* object) { AdoptSceneObject(object); });
}

// Each creator in this file follows one pattern. For example, if Load returns 5, the new texture
// is deleted, *out stays null and 5 is passed back; if the allocation fails, the number given here
// (11) is returned instead; on 0 the texture is listed and handed out.
int CScreen::CreateFileImageSurface(CFileImageSurface** out, uint32_t format, const char* name, const void* data,
                                    uint32_t size, bool systemMemory)
{
    return MakeSurface(out, 11, [&](CFileImageSurface* texture) {
        return texture->Load(format, name, data, size, systemMemory);
    });
}

int CScreen::CreateImageRegion(CImageRegionObject** out, CSurface* surface, const RECT* srcRect, LONG x, LONG y)
{
    return MakeSceneObject(out, 2, [&](CImageRegionObject* region) { return region->Init(surface, srcRect, x, y); });
}

int CScreen::CreateColorRect(CColorRectObject** out, LONG width, LONG height, DWORD argb, LONG x, LONG y)
{
    return MakeSceneObject(out, 1, [&](CColorRectObject* rect) { return rect->Init(width, height, argb, x, y); });
}

int CScreen::CreatePrimitiveList(CPrimitiveListObject** out, LONG count, LONG* xs, LONG* ys, DWORD argb,
                                 uint8_t primitiveType, bool lend)
{
    return MakeSceneObject(out, 2, [&](CPrimitiveListObject* list) {
        return list->Init(count, xs, ys, argb, primitiveType, lend);
    });
}

int CScreen::CreateTriangle(CTriangleObject** out, LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, DWORD argb,
                            LONG x, LONG y)
{
    return MakeSceneObject(out, 2, [&](CTriangleObject* triangle) {
        return triangle->Init(x0, y0, x1, y1, x2, y2, argb, x, y);
    });
}

int CScreen::CreateCanvasRegion(CCanvasRegionObject** out, CSurface* surface, const RECT* srcRect, LONG x, LONG y)
{
    return MakeSceneObject(out, 2, [&](CCanvasRegionObject* region) { return region->Init(surface, srcRect, x, y); });
}

int CScreen::CreateTexturedQuad(CTexturedQuad** out, CSurface* texture, LONG x, LONG y, const RECT* srcRect)
{
    return MakeSceneObject(out, 2, [&](CTexturedQuad* quad) { return quad->Init(texture, x, y, srcRect); });
}

int CScreen::CreateCanvasQuad(CCanvasQuadObject** out, CSurface* texture, LONG x, LONG y, const RECT* srcRect)
{
    return MakeSceneObject(out, 2, [&](CCanvasQuadObject* quad) { return quad->Init(texture, x, y, srcRect); });
}

// SetText renders the texture at once; its nonzero codes come back from this creator unchanged.
int CScreen::CreateTextSurface(CTextSurface** out, uint32_t format, const char* text, CFont* font)
{
    return MakeSurface(out, 2, [&](CTextSurface* surface) { return surface->SetText(format, text, font); });
}

int CScreen::CreateCanvasTexture(CCanvasTexture** out, uint32_t format, LONG width, LONG height, int bitsPerPixel,
                                 int sceneMode, bool systemMemory)
{
    return MakeSurface(out, 4, [&](CCanvasTexture* canvas) {
        return canvas->Create(format, width, height, bitsPerPixel, sceneMode, systemMemory);
    });
}

int CScreen::CreateTextImage(CImage** out, const char* text, CFont* font, uint32_t flags)
{
    // Qualified with :: to reach the free function that fills the image, not this member of the
    // same name.
    return MakeSurface(out, 6, [&](CImage* image) { return ::CreateTextImage(image, text, font, flags); });
}

int CScreen::CreateTransition(CTransitionObject** out, CSurface* destination, CSurface* source, int32_t wipe,
                              LONG x, LONG y, int32_t progress)
{
    return MakeSceneObject(out, 2, [&](CTransitionObject* transition) {
        // The two trailing Init arguments are always 0 from this creator.
        return transition->Init(destination, source, wipe, x, y, progress, 0, 0);
    });
}

int CScreen::CreateRenderStateA(CRenderStateObjectA** out)
{
    // No setup step: the lambda always returns 0, so only a null out or a failed allocation (both
    // 1) can fail this.
    return MakeSceneObject(out, 1, [](CRenderStateObjectA*) { return 0; });
}

int CScreen::CreateRenderStateB(CRenderStateObjectB** out)
{
    return MakeSceneObject(out, 1, [](CRenderStateObjectB*) { return 0; });
}

int CScreen::CreateImage(CImage** out, LONG width, LONG height, int bitsPerPixel, uint32_t flags)
{
    return MakeSurface(out, 4, [&](CImage* image) { return image->Create(width, height, bitsPerPixel, flags); });
}

int CScreen::CreateImageFromFile(CImage** out, const char* name, const void* data, uint32_t size, uint32_t flags)
{
    return MakeSurface(out, 6, [&](CImage* image) { return image->Load(name, data, size, flags); });
}

int CScreen::CreateImageFromFileWithPalette(CImage** out, const char* name, const void* data, uint32_t size,
                                            uint32_t flags)
{
    return MakeSurface(out, 6, [&](CImage* image) { return image->LoadWithPalette(name, data, size, flags); });
}

int CScreen::CreateImageCopy(CImage** out, const CImage* source, uint32_t flags)
{
    return MakeSurface(out, 4, [&](CImage* image) { return image->CopyFrom(source, flags); });
}

int CScreen::CreateDDImage(CDDImage** out, LONG width, LONG height, bool systemMemory)
{
    // The last two Create arguments are fixed at false and null here.
    return MakeSurface(out, 5,
                       [&](CDDImage* image) { return image->Create(width, height, systemMemory, false, nullptr); });
}

int CScreen::CreateDDImageFromFile(CDDImage** out, const char* name, const void* data, uint32_t size,
                                   bool systemMemory)
{
    return MakeSurface(out, 7, [&](CDDImage* image) { return image->Load(name, data, size, systemMemory); });
}

int CScreen::CreateDDSurface(CDDSurface** out, const char* text, CFont* font)
{
    return MakeSurface(out, 2, [&](CDDSurface* surface) { return surface->SetText(text, font); });
}

int CScreen::CreateBlankSurface(CBlankSurface** out)
{
    // Like the render-state creators, nothing can fail after allocation.
    return MakeSurface(out, 1, [](CBlankSurface*) { return 0; });
}

int CScreen::CreateCanvasSurface(CCanvasSurface** out, LONG width, LONG height, int bitsPerPixel, int sceneMode)
{
    return MakeSurface(out, 4, [&](CCanvasSurface* canvas) {
        return canvas->Create(width, height, bitsPerPixel, sceneMode);
    });
}

int CScreen::CreateSurfaceSprite(CSurfaceSprite** out, LONG width, LONG height, int bitsPerPixel, int sceneMode)
{
    // The two sprite kinds share Create's arguments; only the allocation-failure code
    // distinguishes their creators from CreateCanvasSurface.
    return MakeSurface(out, 2,
                       [&](CSurfaceSprite* canvas) { return canvas->Create(width, height, bitsPerPixel, sceneMode); });
}

int CScreen::CreateSurfaceSprite10(CSurfaceSprite10** out, LONG width, LONG height, int bitsPerPixel,
                                   int sceneMode)
{
    return MakeSurface(out, 2, [&](CSurfaceSprite10* canvas) {
        return canvas->Create(width, height, bitsPerPixel, sceneMode);
    });
}

namespace {

// A group deletion's scratch list grows with the list it serves, so deleting allocates nothing
// (an allocation there, after thousands of frees, cost as much as the deleting).
template <class T>
void KeepRoomFor(std::vector<T>& scratch, size_t count)
{
    // Reserving only when short means growth follows the list's own reallocations; an already
    // large enough scratch list is left alone.
    if (scratch.capacity() < count)
        scratch.reserve(count);
}

} // namespace

// A null or already listed surface is refused with 1, so no surface is listed twice; HasSurface
// scans the whole list.
int CScreen::AdoptSurface(CSurface* surface)
{
    if (!surface || HasSurface(surface))
        return 1;
    // The group is stored on the surface itself, unlike scene objects, whose group lives in their
    // list entry.
    surface->SetGroup(m_objectGroup);
    m_surfaces.push_back(surface);
    // Sized from the list's capacity rather than its size, so the scratch list can hold every
    // element the list can reach before its next reallocation.
    KeepRoomFor(m_goneSurfaces, m_surfaces.capacity());
    return 0;
}

int CScreen::AdoptSceneObject(CTask* task)
{
    // The same duplicate guard as for surfaces, by a linear scan of the entries.
    if (!task || HasSceneObject(task))
        return 1;
    m_sceneObjects.push_back(SceneObjectEntry{task, m_objectGroup});
    KeepRoomFor(m_goneTasks, m_sceneObjects.capacity());
    return 0;
}

int CScreen::CreateSprite(CSprite** out, CImage* image, const RECT* srcRect, LONG x, LONG y)
{
    return MakeDrawable(out, 3, [&](CSprite* sprite) { return sprite->SetImage(image, srcRect, x, y); });
}

int CScreen::CreatePrimitive(CPrimitiveObject** out, LONG width, LONG height, DWORD argb, LONG x, LONG y)
{
    return MakeDrawable(out, 1, [&](CPrimitiveObject* shape) { return shape->Setup(width, height, argb, x, y); });
}

int CScreen::CreateSpriteCopy(CSprite** out, const CSprite* source)
{
    return MakeDrawable(out, 2, [&](CSprite* sprite) { return sprite->CopyFrom(source); });
}

// Each of these membership checks is a linear scan, so its cost grows with the list.
bool CScreen::HasSurface(const CSurface* surface) const
{
    return std::find(m_surfaces.begin(), m_surfaces.end(), surface) != m_surfaces.end();
}

bool CScreen::HasSceneObject(const CTask* task) const
{
    return std::any_of(m_sceneObjects.begin(), m_sceneObjects.end(),
                       [&](const SceneObjectEntry& entry) { return entry.task == task; });
}

bool CScreen::HasDrawable(const CDrawable* drawable) const
{
    return std::any_of(m_drawables.begin(), m_drawables.end(),
                       [&](const DrawableEntry& entry) { return entry.drawable == drawable; });
}

// Returns 1 for null, 2 for a surface this screen does not list (it is then left undeleted), 0
// once unlisted and destroyed.
int CScreen::DeleteSurface(CSurface* surface)
{
    if (!surface)
        return 1;
    auto it = std::find(m_surfaces.begin(), m_surfaces.end(), surface);
    if (it == m_surfaces.end())
        return 2;
    // Unlisted before destruction, so anything consulting m_surfaces during the destructor no
    // longer finds it.
    m_surfaces.erase(it);
    DestroySurface(surface);
    return 0;
}

// Single and group deletion both come through here, so either way scene objects and the frame
// image let go before the memory is freed.
void CScreen::DestroySurface(CSurface* surface)
{
    // Scene objects drawing it forget it first: they used to blit from freed memory.
    SurfaceGone(surface);
    // The frame image deleted under the screen used to stay its frame image, and the next frame
    // drew from freed memory.
    if (m_frameImage && dynamic_cast<CImageObject*>(surface) == m_frameImage)
        SetFrameImage(nullptr);
    delete surface;
}

// The caller's pointer is cleared only on success; after a 1 or 2 it is left as it was.
int CScreen::DeleteSurfaceAndClear(CSurface** surface)
{
    if (!surface)
        return 1;
    const int result = DeleteSurface(*surface);
    if (result == 0)
        *surface = nullptr;
    return result;
}

int CScreen::DeleteSceneObject(CTask* task)
{
    // Same codes as DeleteSurface: 1 null, 2 not listed here.
    if (!task)
        return 1;
    auto it = std::find_if(m_sceneObjects.begin(), m_sceneObjects.end(),
                           [&](const SceneObjectEntry& entry) { return entry.task == task; });
    if (it == m_sceneObjects.end())
        return 2;
    m_sceneObjects.erase(it);
    delete task; // leaves the task list on its way
    return 0;
}

int CScreen::DeleteDrawable(CDrawable* drawable)
{
    // Same codes again; an unlisted drawable is not deleted.
    if (!drawable)
        return 1;
    auto it = std::find_if(m_drawables.begin(), m_drawables.end(),
                           [&](const DrawableEntry& entry) { return entry.drawable == drawable; });
    if (it == m_drawables.end())
        return 2;
    m_drawables.erase(it);
    delete drawable; // leaves its display list on its way
    return 0;
}

int CScreen::DeleteDrawableAndClear(CDrawable** drawable)
{
    if (!drawable)
        return 1;
    const int result = DeleteDrawable(*drawable);
    if (result == 0)
        *drawable = nullptr;
    return result;
}

namespace {

// With 4, the object four places later in the scratch list is being loaded while the current one
// is destroyed.
constexpr size_t kAhead = 4; // objects fetched ahead of their destruction

// Deletes (and unlists) every element for which doomed answers true; gone is scratch room, and
// key gives what destroy takes.
template <class List, class Doomed, class Key, class Destroy, class Gone>
void DeleteWhere(List& list, Doomed&& doomed, Key&& key, Destroy&& destroy, std::vector<Gone>& gone)
{
    // Taken out of the list in one pass first, so a destructor never sees it half changed.
    gone.clear();
    // Reserved to the whole list so the push_back inside erase_if never reallocates; when the
    // caller already grew gone, this allocates nothing.
    gone.reserve(list.size());
    // erase_if keeps the survivors in order and visits in order, so gone holds the doomed in list
    // order and they are destroyed in that order.
    std::erase_if(list, [&](const auto& element) {
        if (!doomed(element))
            return false;
        gone.push_back(key(element));
        return true;
    });
    // Destruction walks gone, not the list, so a destructor that looks at the list
    // (DestroySurface's callers, a task leaving its list) sees it already without the doomed
    // elements.
    for (size_t i = 0; i < gone.size(); ++i) {
        // Each destruction is a long chain of calls: the objects a few places on are fetched
        // meanwhile (the object and the allocator's header before it).
        if constexpr (std::is_pointer_v<Gone>)
            if (i + kAhead < gone.size()) {
                const char* ahead = reinterpret_cast<const char*>(gone[i + kAhead]);
                // Prefetches are only hints and never fault; here they cover the allocator header
                // 16 bytes before the object and two spots into its body.
                __builtin_prefetch(ahead - 16);
                __builtin_prefetch(ahead + 48);
                __builtin_prefetch(ahead + 112);
            }
        destroy(gone[i]);
    }
}

template <class List, class Doomed, class Destroy>
void DeleteWhere(List& list, Doomed&& doomed, Destroy&& destroy)
{
    // This overload makes fresh scratch room on each call and hands each element itself to
    // destroy; elements that are not pointers skip the prefetch.
    std::vector<typename List::value_type> gone;
    DeleteWhere(
        list, doomed, [](const auto& element) { return element; }, destroy, gone);
}

} // namespace

void CScreen::DeleteObjectsByGroup(DWORD group, DWORD flags)
{
    // Bit 2 of flags inverts the match and bit 1 adds surfaces: for example, group 3 with flags 3
    // deletes every scene object and surface whose group is not 3, while flags 0 deletes only
    // scene objects in group 3.
    const bool others = (flags & 2) != 0;
    // Both scratch lists are ready before anything is freed (normally they already are: they grow
    // with the lists). They are taken from the screen, so a destructor that deletes by group again
    // makes its own.
    std::vector<CTask*> goneTasks = std::move(m_goneTasks);
    std::vector<CSurface*> goneSurfaces = std::move(m_goneSurfaces);
    goneTasks.reserve(m_sceneObjects.size());
    if (flags & 1)
        goneSurfaces.reserve(m_surfaces.size());
    // Scene objects are deleted before surfaces, each by its own predicate on the same group test.
    DeleteWhere(
        m_sceneObjects, [&](const SceneObjectEntry& entry) { return (entry.group == group) != others; },
        [](const SceneObjectEntry& entry) { return entry.task; }, [](CTask* task) { delete task; }, goneTasks);
    if (flags & 1)
        DeleteWhere(
            m_surfaces, [&](CSurface* surface) { return (surface->GetGroup() == group) != others; },
            [](CSurface* surface) { return surface; }, [this](CSurface* surface) { DestroySurface(surface); },
            goneSurfaces);
    // Emptied but with capacity kept, then handed back, so the next group deletion starts with
    // room in place; anything a nested call left in the members is replaced.
    goneTasks.clear();
    goneSurfaces.clear();
    m_goneTasks = std::move(goneTasks);
    m_goneSurfaces = std::move(goneSurfaces);
}

// invert plays the part of flags bit 2 in DeleteObjectsByGroup.
void CScreen::DeleteDrawablesByGroup(DWORD group, bool invert)
{
    DeleteWhere(
        m_drawables, [&](const DrawableEntry& entry) { return (entry.group == group) != invert; },
        [](const DrawableEntry& entry) { delete entry.drawable; });
}

void CScreen::DeleteAllObjects()
{
    std::vector<CTask*> goneTasks;
    // Order: scene objects, then drawables, then surfaces, and Clear only after every object is
    // gone.
    DeleteWhere(
        m_sceneObjects, [](const SceneObjectEntry&) { return true; },
        [](const SceneObjectEntry& entry) { return entry.task; }, [](CTask* task) { delete task; }, goneTasks);
    DeleteAllDrawables();
    // The self-allocating overload, since these scratch lists are not shared with the group
    // deletion.
    DeleteWhere(m_surfaces, [](CSurface*) { return true; }, [this](CSurface* surface) { DestroySurface(surface); });
    Clear();
}

void CScreen::DeleteAllDrawables()
{
    DeleteWhere(m_drawables, [](const DrawableEntry&) { return true; },
                [](const DrawableEntry& entry) { delete entry.drawable; });
}

// The first nonzero result is returned at once: later surfaces are not restored, and neither
// ReapplyStates nor RestoreAll runs.
int CScreen::RestoreSurfaces(bool onlyIfLost)
{
    for (CSurface* surface : m_surfaces)
        if (const int result = surface->Restore(onlyIfLost); result != 0)
            return result;
    if (const int result = ReapplyStates(); result != 0)
        return result;
    return RestoreAll();
}
