/*
 * Keeps the drawables of a display list in doubly linked nodes sorted by priority, and keeps each
 * drawable's owner-list and node pointers in step with the node that holds it. Every change of
 * links goes through Link and Unlink, which bump the version so a walker can tell the list
 * changed. Removal hands a node's last drawn rectangle to the owning scene so the area it uncovers
 * is redrawn; Clear and the destructor free nodes without doing so. Filters test a node's priority
 * and group and its drawable's tag, each of which can be "any".
 */
#include "drawing/draw_list.h"

#include "drawing/scene.h"

#include <new>

namespace {

// A filter value matches when it is "any", or equals (invert: differs from) the value.
bool Matches(DWORD filter, DWORD value, bool invert)
{
    // Filter 5 matches value 5 but, with invert, only values such as 7. kDrawAny matches either
    // way.
    return filter == kDrawAny || ((value == filter) != invert);
}

} // namespace

CDrawList::~CDrawList()
{
    // An overlay that goes first must not stay behind in its scene as a dangling pointer.
    if (m_scene && m_scene->GetOverlay() == this) {
        m_scene->SetOverlay(nullptr);
    }
    Clear();
}

int CDrawList::Insert(CDrawable* drawable, uint32_t priority, DWORD group)
{
    return InsertNode(drawable, priority, group, false);
}

int CDrawList::InsertAfterEqual(CDrawable* drawable, uint32_t priority, DWORD group)
{
    return InsertNode(drawable, priority, group, true);
}

int CDrawList::InsertNode(CDrawable* drawable, uint32_t priority, DWORD group, bool afterEqual)
{
    if (!drawable) {
        return 1;
    }
    // A drawable belongs to at most one list, marked by its owner-list pointer.
    if (drawable->m_ownerList) {
        return 2;
    }
    // last.left −1 means nothing has been drawn yet, so removal has no rectangle to dirty.
    auto* node = new (std::nothrow) DrawNode{drawable, RECT{-1, 0, 0, 0}, priority, group, nullptr, nullptr};
    if (!node) {
        return 3;
    }
    Link(node, afterEqual);
    drawable->m_ownerList = this;
    drawable->m_ownerNode = node;
    drawable->SetDirty(true);
    return 0;
}

void CDrawList::Link(DrawNode* node, bool afterEqual)
{
    ++m_version;
    DrawNode* next = m_head;
    // With priorities 1 3 3 5, inserting 3 stops at the first 3 and goes before it, while
    // afterEqual stops at 5 and goes after both 3s. If no node stops the walk, the new node is
    // appended at the tail.
    while (next && (afterEqual ? next->priority <= node->priority : next->priority < node->priority)) {
        next = next->next;
    }
    node->next = next;
    // The slot written is the neighbour's link, or the head or tail at either end.
    node->prev = next ? next->prev : m_tail;
    (node->prev ? node->prev->next : m_head) = node;
    (next ? next->prev : m_tail) = node;
}

void CDrawList::Unlink(DrawNode* node)
{
    ++m_version;
    (node->prev ? node->prev->next : m_head) = node->next;
    (node->next ? node->next->prev : m_tail) = node->prev;
    // The node's own links are cleared so nothing can follow them from a node out of the list.
    node->prev = node->next = nullptr;
}

DrawNode* CDrawList::FindNode(const CDrawable* drawable) const
{
    // Compared, never read: callers may hand in drawables that are gone.
    for (DrawNode* node = m_head; node; node = node->next) {
        if (node->drawable == drawable) {
            return node;
        }
    }
    return nullptr;
}

bool CDrawList::SetPriority(CDrawable* drawable, uint32_t priority, bool onlyIfChanged)
{
    return Relink(drawable, priority, onlyIfChanged, false);
}

bool CDrawList::SetPriorityAfterEqual(CDrawable* drawable, uint32_t priority, bool onlyIfChanged)
{
    return Relink(drawable, priority, onlyIfChanged, true);
}

bool CDrawList::Relink(CDrawable* drawable, uint32_t priority, bool onlyIfChanged, bool afterEqual)
{
    DrawNode* node = drawable ? FindNode(drawable) : nullptr;
    if (!node) {
        return false;
    }
    // With onlyIfChanged and the same priority, the node is neither moved nor made dirty, and the
    // result is still true.
    if (onlyIfChanged && node->priority == priority) {
        return true;
    }
    Unlink(node);
    node->priority = priority;
    Link(node, afterEqual);
    drawable->SetDirty(true);
    return true;
}

void CDrawList::RemoveNode(DrawNode* node)
{
    // The last rectangle goes into the scene's dirty region so the area the drawable covered is
    // redrawn. Without a scene nothing is queued.
    if (node->last.left != -1 && m_scene) {
        m_scene->AddDirtyRect(node->last);
    }
    Unlink(node);
    node->drawable->m_ownerList = nullptr;
    node->drawable->m_ownerNode = nullptr;
    delete node;
}

void CDrawList::RemoveOwned(CDrawable* drawable)
{
    // A live drawable of this list knows its node: no walk, which for lists of thousands of
    // particles made clearing them take as long as the square of their number.
    RemoveNode(drawable->m_ownerNode);
}

bool CDrawList::Remove(CDrawable* drawable)
{
    DrawNode* node = drawable ? FindNode(drawable) : nullptr;
    if (!node) {
        return false;
    }
    RemoveNode(node);
    return true;
}

void CDrawList::RemoveByPriority(uint32_t priority, bool invert)
{
    for (DrawNode* node = m_head; node;) {
        // next is read before the node may be freed.
        DrawNode* next = node->next;
        if ((node->priority == priority) != invert) {
            RemoveNode(node);
        }
        node = next;
    }
}

void CDrawList::RemoveWhere(DWORD group, DWORD tag, bool invert)
{
    for (DrawNode* node = m_head; node;) {
        DrawNode* next = node->next;
        if (Matches(group, node->group, invert) && Matches(tag, node->drawable->GetTag(), invert)) {
            RemoveNode(node);
        }
        node = next;
    }
}

void CDrawList::SetVisibleWhere(bool visible, DWORD priority, DWORD group, DWORD tag, bool invert)
{
    for (DrawNode* node = m_head; node; node = node->next) {
        if (Matches(priority, node->priority, invert) && Matches(group, node->group, invert) &&
            Matches(tag, node->drawable->GetTag(), invert)) {
            node->drawable->SetVisible(visible);
        }
    }
}

int CDrawList::MoveGroupTo(CDrawList& other, DWORD group)
{
    if (&other == this) {
        return 0;
    }
    int moved = 0;
    // Front to back, each behind the equals already there: the moved ones keep their order.
    for (DrawNode* node = m_head; node;) {
        DrawNode* next = node->next;
        if (node->group == group) {
            // The old rectangle is dirtied in this scene and then reset, since other's scene has
            // drawn nothing of it. The drawable's node pointer stays valid because the same node
            // moves.
            if (node->last.left != -1 && m_scene) {
                m_scene->AddDirtyRect(node->last);
            }
            Unlink(node);
            node->last = RECT{-1, 0, 0, 0};
            other.Link(node, true);
            node->drawable->m_ownerList = &other;
            node->drawable->SetDirty(true);
            ++moved;
        }
        node = next;
    }
    return moved;
}

int CDrawList::InvalidateRect(const RECT* rect)
{
    return m_scene ? m_scene->InvalidateRect(rect) : 0;
}

void CDrawList::Clear()
{
    // The version is bumped once for the whole clear. Unlike removal, no rectangles are dirtied;
    // only the owner pointers are cleared.
    ++m_version;
    while (m_head) {
        DrawNode* node = m_head;
        m_head = node->next;
        node->drawable->m_ownerList = nullptr;
        node->drawable->m_ownerNode = nullptr;
        delete node;
    }
    m_tail = nullptr;
}
