/*
 * Keeps a region of changed pixels as a circular doubly linked list of rectangles ordered by (top,
 * left), with nodes drawn from one shared pool that allocates 256 at a time. AddUncovered cuts
 * each overlapping node down to its pieces outside the new rectangle through CutOverlap, then
 * inserts the rectangle. InsertRect finds its place by walking forward or backward from a cursor
 * left on the last node touched, and merges with a same-rows neighbour it touches side by side.
 * Optimize later joins touching rectangles into fewer ones. A Trace records what each change did,
 * so that walks can resume mid-list instead of from the head.
 */
#include "raster/update_region.h"

#include <algorithm>
#include <new>

namespace {

bool IsEmpty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// (top, left) order of the list.
bool KeyLess(const RECT& a, const RECT& b)
{
    return a.top < b.top || (a.top == b.top && a.left < b.left);
}

void Unite(RECT& bounds, const RECT& r)
{
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
}

bool SameRows(const RECT& a, const RECT& b)
{
    return a.top == b.top && a.bottom == b.bottom;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pool

CRectNodePool& GetRectNodePool()
{
    // Built on first call and destroyed at exit, so every region shares this one free list.
    static CRectNodePool pool;
    return pool;
}

CRectNodePool::~CRectNodePool()
{
    // The exit handler: the reserved node comes back, and with it everything is freed.
    if (m_reserved) {
        // m_reserved is cleared before the return so that the node counts as free again; if every
        // other node is back too, ReturnNode then frees the whole pool, and FreeAll below only
        // zeroes the count.
        RectNode* reserved = m_reserved;
        m_reserved = nullptr;
        ReturnNode(reserved);
    }
    FreeAll();
}

void CRectNodePool::FreeAll()
{
    if (m_free) {
        // Only free nodes are deleted here; nodes still linked in a region are not in this list,
        // and ReturnNode deletes them one by one once m_free is null.
        for (RectNode* node : *m_free) {
            delete node;
        }
        delete m_free;
        m_free = nullptr;
    }
    m_total = 0;
}

void CRectNodePool::Grow()
{
    // There is nothing to grow into until TakeNode has made the list.
    if (!m_free) {
        return;
    }
    // Room for the whole batch is reserved first, so the pushes below do not reallocate.
    m_free->reserve(m_free->size() + 256);
    for (int i = 0; i < 256; ++i) {
        RectNode* node = new (std::nothrow) RectNode{};
        // A failed allocation ends the batch early; m_total counts only the nodes actually made.
        if (!node) {
            return;
        }
        m_free->push_back(node);
        ++m_total;
    }
}

RectNode* CRectNodePool::TakeNode()
{
    if (!m_free) {
        m_free = new (std::nothrow) std::vector<RectNode*>();
        if (!m_free) {
            return nullptr;
        }
    }
    if (m_free->empty()) {
        Grow();
        if (m_free->empty()) {
            return nullptr;  // out of memory: the caller drops the rectangle
        }
    }
    RectNode* node = m_free->back();
    m_free->pop_back();
    // The first node handed out also sets one node aside. That node is counted in m_total but held
    // outside the free list, so the list cannot reach m_total while it is held.
    if (!m_reserved && m_total > 0) {
        // The reserved node keeps the pool alive until process exit.
        if (m_free->empty()) {
            Grow();
        }
        if (!m_free->empty()) {
            m_reserved = m_free->back();
            m_free->pop_back();
        }
    }
    return node;
}

void CRectNodePool::ReturnNode(RectNode* node)
{
    if (!node) {
        return;
    }
    // Once the pool has been freed, a node returned late is deleted on its own.
    if (!m_free) {
        delete node;
        return;
    }
    m_free->push_back(node);
    // Equal size means every node made is free again, and with the reserved node held outside the
    // list that happens only after it has been given back.
    if (m_free->size() >= m_total) {
        FreeAll();
    }
}

// ---------------------------------------------------------------------------------------------
// Region

CUpdateRegion::CUpdateRegion() : m_pool(&GetRectNodePool()) {}

CUpdateRegion::~CUpdateRegion()
{
    ReleaseAll();
}

void CUpdateRegion::ReleaseAll()
{
    if (!m_head) {
        return;
    }
    RectNode* node = m_head;
    // next is read before the node goes back, since returning it can free the whole pool and this
    // node with it.
    for (int i = 0; i < m_count && node; ++i) {
        RectNode* next = node->next;
        m_pool->ReturnNode(node);
        if (next == m_head) {
            break;
        }
        node = next;
    }
}

void CUpdateRegion::Reset()
{
    ReleaseAll();
    m_head = nullptr;
    m_cursor = nullptr;
    m_count = 0;
    m_bounds = RECT{0, 0, 0, 0};
    m_boundsValid = 0;
}

RectNode* CUpdateRegion::NewNode(const RECT& rect)
{
    RectNode* node = m_pool->TakeNode();
    if (node) {
        node->rect = rect;
        // A fresh node links to itself, the form of a one-node circular list.
        node->prev = node;
        node->next = node;
    }
    return node;
}

void CUpdateRegion::LinkBefore(RectNode* node, RectNode* next)
{
    node->next = next;
    // next->prev is read here before the last line overwrites it.
    node->prev = next->prev;
    next->prev->next = node;
    next->prev = node;
    ++m_count;
}

bool CUpdateRegion::InsertRect(const RECT& rect)
{
    if (IsEmpty(rect)) {
        return false;
    }
    if (!m_head) {
        RectNode* node = NewNode(rect);
        if (!node) {
            return false;
        }
        m_head = m_cursor = node;
        m_count = 1;
        return true;
    }
    if (!m_cursor) {
        m_cursor = m_head;
    }
    // A rect keyed at or after the cursor walks forward and one before it walks backward, so a
    // rect added near the last one costs a step or two.
    if (!KeyLess(rect, m_cursor->rect)) {
        // Forward: the cursor becomes the last node whose key is not after rect's.
        while (m_cursor->next != m_head && !KeyLess(rect, m_cursor->next->rect)) {
            m_cursor = m_cursor->next;
        }
        RectNode* cur = m_cursor;
        // At the tail nothing follows, so only cur can absorb rect, by growing right.
        if (cur->next == m_head) {
            if (SameRows(cur->rect, rect) && cur->rect.right == rect.left) {
                cur->rect.right = rect.right;
                return true;
            }
        } else {
            RectNode* n = cur->next;
            // Example: cur {0,0,10,5}, rect {10,0,20,5}, n {20,0,30,5}. n's left becomes 10; cur
            // also touches rect, so n takes left 0 and cur is removed, leaving {0,0,30,5}. n's key
            // only drops to rect's or cur's, so the order holds.
            if (SameRows(n->rect, rect) && n->rect.left == rect.right) {
                n->rect.left = rect.left;
                if (SameRows(cur->rect, rect) && cur->rect.right == rect.left) {
                    n->rect.left = cur->rect.left;
                    RemoveNode(cur);
                }
                // The cursor moves to n because cur may be gone.
                m_cursor = n;
                return true;
            }
        }
        RectNode* node = NewNode(rect);
        if (!node) {
            return false;
        }
        LinkBefore(node, cur->next);
        m_cursor = node;
        return true;
    }
    // Backward: the cursor becomes the first node whose key is not before rect's.
    m_trace.walkedBack = true;
    // The walk stops at the head or where the previous key is before rect's; cur's key is then not
    // before rect's, so rect goes just before cur.
    while (m_cursor != m_head && !KeyLess(m_cursor->prev->rect, rect)) {
        m_cursor = m_cursor->prev;
    }
    RectNode* cur = m_cursor;
    if (SameRows(cur->rect, rect) && cur->rect.left == rect.right) {
        cur->rect.left = rect.left;
        return true;
    }
    RectNode* node = NewNode(rect);
    if (!node) {
        return false;
    }
    LinkBefore(node, cur);
    ++m_trace.linkedBehind;
    // Linking before the head puts the node at the circle's end; making it the head restores it as
    // the smallest key.
    if (cur == m_head) {
        m_head = node;
    }
    m_cursor = node;
    return true;
}

void CUpdateRegion::RemoveNode(RectNode* node)
{
    if (!node || !m_head) {
        return;
    }
    // This lets a walk that resumes after a change see that its anchor went.
    if (node == m_trace.watched) {
        m_trace.watched = nullptr;
    }
    if (node == m_head) {
        m_head = node->next;
    }
    --m_count;
    if (m_count <= 0) {
        m_count = 0;
        m_head = nullptr;
        m_cursor = nullptr;
    } else if (node == m_cursor) {
        // A removed cursor falls back to its predecessor, whose key is not after it.
        m_cursor = node->prev;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    m_pool->ReturnNode(node);
}

void CUpdateRegion::CutOverlap(RectNode* node, const RECT& n)
{
    const RECT o = node->rect;
    // Each flag tells whether one of o's edges lies within n's span on that axis, ends included;
    // since o overlaps n, a false flag means o sticks out past n on that side.
    const bool l = n.left <= o.left && o.left <= n.right;
    const bool r = n.left <= o.right && o.right <= n.right;
    const bool t = n.top <= o.top && o.top <= n.bottom;
    const bool b = n.top <= o.bottom && o.bottom <= n.bottom;

    // Pieces of o outside n, by which of o's edges lie inside n's span.
    const RECT leftMid{o.left, n.top, n.left, n.bottom};
    const RECT rightMid{n.right, n.top, o.right, n.bottom};
    const RECT below{o.left, n.bottom, o.right, o.bottom};
    const RECT leftLow{o.left, n.top, n.left, o.bottom};
    const RECT rightLow{n.right, n.top, o.right, o.bottom};
    const RECT rightTop{n.right, o.top, o.right, n.bottom};
    const RECT rightAll{n.right, o.top, o.right, o.bottom};

    enum Change { kBottomToNTop, kRightToNLeftBottomToNBottom, kRightToNLeft, kRemove };
    struct Row {
        const RECT* pieces[3];
        Change change;
    };
    const Row table[16] = {
        /* 0000 */ {{&leftMid, &rightMid, &below}, kBottomToNTop},
        /* 0001 */ {{&leftLow, &rightLow, nullptr}, kBottomToNTop},
        /* 0010 */ {{&rightTop, &below, nullptr}, kRightToNLeftBottomToNBottom},
        /* 0011 */ {{&rightAll, nullptr, nullptr}, kRightToNLeft},
        /* 0100 */ {{&leftMid, &below, nullptr}, kBottomToNTop},
        /* 0101 */ {{&leftLow, nullptr, nullptr}, kBottomToNTop},
        /* 0110 */ {{&below, nullptr, nullptr}, kRightToNLeftBottomToNBottom},
        /* 0111 */ {{nullptr, nullptr, nullptr}, kRightToNLeft},
        /* 1000 */ {{&rightMid, &below, nullptr}, kBottomToNTop},
        /* 1001 */ {{&rightLow, nullptr, nullptr}, kBottomToNTop},
        /* 1010 */ {{&rightTop, &below, nullptr}, kRemove},
        /* 1011 */ {{&rightAll, nullptr, nullptr}, kRemove},
        /* 1100 */ {{&below, nullptr, nullptr}, kBottomToNTop},
        /* 1101 */ {{nullptr, nullptr, nullptr}, kBottomToNTop},
        /* 1110 */ {{&below, nullptr, nullptr}, kRemove},
        /* 1111 */ {{nullptr, nullptr, nullptr}, kRemove},
    };
    // Example: o {0,0,10,10}, n {3,3,6,6} gives 0000. leftMid {0,3,3,6}, rightMid {6,3,10,6} and
    // below {0,6,10,10} go in, and o keeps {0,0,10,3}. Under 1111, o lies inside n and is removed
    // whole.
    const Row& row = table[(l ? 8 : 0) | (r ? 4 : 0) | (t ? 2 : 0) | (b ? 1 : 0)];
    // The pieces go in while the node still holds o; the first insert walks from the cursor
    // AddUncovered left on this node.
    for (const RECT* piece : row.pieces) {
        if (piece) {
            InsertRect(*piece);
        }
    }
    switch (row.change) {
    case kBottomToNTop:
        node->rect.bottom = n.top;
        break;
    case kRightToNLeftBottomToNBottom:
        node->rect.right = n.left;
        node->rect.bottom = n.bottom;
        break;
    case kRightToNLeft:
        node->rect.right = n.left;
        break;
    case kRemove:
        RemoveNode(node);
        break;
    }
}

void CUpdateRegion::RecomputeBounds()
{
    if (!m_head) {
        // An empty list still has valid bounds: the zero rectangle.
        m_bounds = RECT{0, 0, 0, 0};
    } else {
        m_bounds = m_head->rect;
        // Empty nodes are skipped so they cannot stretch the bounds; the head's rectangle is taken
        // as it is.
        for (RectNode* node = m_head->next; node != m_head; node = node->next) {
            if (!IsEmpty(node->rect)) {
                Unite(m_bounds, node->rect);
            }
        }
    }
    m_boundsValid = 1;
}

void CUpdateRegion::AddUncovered(const RECT& rect)
{
    if (IsEmpty(rect)) {
        return;
    }
    if (!m_head) {
        // Bounds are set only if the node could be made; otherwise the list stays empty.
        if (InsertRect(rect)) {
            m_bounds = rect;
            m_boundsValid = 1;
        }
        return;
    }
    if (!m_boundsValid) {
        RecomputeBounds();
    }
    // The comparisons are strict, so a rect that only touches the bounds' edge takes the fast path
    // and goes in without any cutting.
    const bool overlapsBounds = m_bounds.left < rect.right && m_bounds.top < rect.bottom &&
                                m_bounds.right > rect.left && m_bounds.bottom > rect.top;
    if (!overlapsBounds) {
        if (InsertRect(rect)) {
            Unite(m_bounds, rect);
        }
        return;
    }
    // The bounds grow before the walk, since rect ends up inside the region either way.
    Unite(m_bounds, rect);
    // Cut every node that overlaps rect. A cut may merge or remove neighbouring nodes, so the walk
    // starts again from the head after each one (the nodes already passed no longer overlap) -
    // or, the same, just after the last node passed, when every piece of the cut went in forward
    // of the cut node: then nothing before it changed.
    RectNode* node = m_head;
    // The list is sorted by top, so once a node starts at or below rect's bottom, no later node
    // can overlap it.
    while (node && node->rect.top < rect.bottom) {
        const RECT& o = node->rect;
        // When rect lies inside one node, nothing is cut or inserted.
        if (o.left <= rect.left && o.top <= rect.top && o.right >= rect.right && o.bottom >= rect.bottom) {
            return;  // already covered
        }
        if (o.left < rect.right && o.right > rect.left && o.bottom > rect.top && o.top < rect.bottom) {
            // The node before the cut one is the anchor: if it survives, nothing before it was
            // touched.
            RectNode* const passed = node == m_head ? nullptr : node->prev;
            m_trace = Trace{passed};
            m_cursor = node;
            CutOverlap(node, rect);
            node =
                passed && m_trace.watched && !m_trace.walkedBack && !s_walkFromHead ? passed->next : m_head;
            continue;
        }
        node = node->next;
        if (node == m_head) {
            break;
        }
    }
    // By now every overlap has been cut away, so rect overlaps no node, as InsertRect requires.
    InsertRect(rect);
}

bool CUpdateRegion::JoinBeside(RectNode* a, RectNode* b, bool bOnLeft)
{
    RECT& ar = a->rect;
    RECT& br = b->rect;
    // b takes over a's columns from its own top down; a keeps what lies above b.
    auto widen = [&] {
        if (bOnLeft) {
            br.right = ar.right;
        } else {
            br.left = ar.left;
        }
    };
    // Example with b on the left: a {10,0,20,10} and b {0,4,10,10} become a {10,0,20,4} and b
    // {0,4,20,10}, reshaped in place.
    if (br.bottom == ar.bottom) {
        ar.bottom = br.top;
        widen();
        return false;
    }
    RECT piece;
    // When a reaches lower, the piece is a's columns below b; when b reaches lower, the piece is
    // b's part below a, and b stops at a's bottom.
    if (br.bottom < ar.bottom) {
        piece = RECT{ar.left, br.bottom, ar.right, ar.bottom};
    } else {
        piece = RECT{br.left, ar.bottom, br.right, br.bottom};
        br.bottom = ar.bottom;
    }
    ar.bottom = br.top;
    widen();
    const RECT moved = br;
    // b's left may have changed, so b is taken out and inserted again to keep the order; both
    // inserts walk from a.
    RemoveNode(b);
    m_cursor = a;
    InsertRect(moved);
    m_cursor = a;
    InsertRect(piece);
    return true;
}

bool CUpdateRegion::JoinPassStep(RectNode* a)
{
    RectNode* b = a->next;
    // The list is sorted by top, so only nodes starting above a's bottom can share rows with a.
    while (b != m_head && b->rect.top < a->rect.bottom) {
        RectNode* next = b->next;
        RECT& ar = a->rect;
        RECT& br = b->rect;
        if (br.right == ar.left) {
            if (JoinBeside(a, b, true)) {
                return true;
            }
        } else if (ar.right == br.left && ar.top == br.top) {
            if (ar.bottom == br.bottom) {
                ar.right = br.right;
                RemoveNode(b);
                return true;
            }
            const LONG oldARight = ar.right;
            ar.right = br.right;
            if (ar.bottom > br.bottom) {
                const LONG oldBBottom = br.bottom;
                // Example: a {0,0,10,8} and b {10,0,20,4}: a becomes {0,0,20,4}, and b becomes a's
                // old columns below it, {0,4,10,8}, which then goes back in by key.
                br = RECT{ar.left, oldBBottom, oldARight, ar.bottom};
                ar.bottom = oldBBottom;
            } else {
                br.top = ar.bottom;
            }
            const RECT moved = br;
            RemoveNode(b);
            m_cursor = a;
            InsertRect(moved);
            return true;
        } else if (ar.right == br.left) {
            if (JoinBeside(a, b, false)) {
                return true;
            }
        }
        b = next;
    }
    return false;
}

void CUpdateRegion::Optimize()
{
    if (m_count < 2) {
        return;
    }
    // Joining pass. Every step keeps the covered pixels and the disjointness; the step budget only
    // guards against a shape that would keep reshaping itself.
    long budget = 64L * m_count * m_count + 1024;
    int position = 0;
    // The node at the pass's position. After a change: every InsertRect of a step starts at the
    // step's node, so what it linked in while walking backward lies before that node and what it
    // linked in going forward after it, and a step removes only nodes from its own on. While the
    // step's node stays, the position is as many nodes back from it as were linked in behind it;
    // only when it went is the position found again from the head.
    RectNode* at = m_head;
    // position counts the nodes settled from the head; the last node has nothing after it to join.
    while (m_head && position < m_count - 1 && budget-- > 0) {
        m_trace = Trace{at};
        if (JoinPassStep(at)) {
            if (m_trace.watched && !s_walkFromHead) {
                // Each node linked in behind at moved at one place later, so stepping back by that
                // count returns to the same position.
                for (int i = 0; i < m_trace.linkedBehind; ++i) {
                    at = at->prev;
                }
            } else {
                // at was removed, or walking from the head is on: position is counted again from
                // the head.
                at = m_head;
                for (int i = 0; i < position; ++i) {
                    at = at->next;
                }
            }
        } else {
            ++position;
            at = at->next;
        }
    }
    // Vertical pass.
    if (m_count < 2) {
        return;
    }
    m_cursor = m_head;
    RectNode* a = m_head;
    do {
        RectNode* b = a->next;
        while (b != m_head && b->rect.top <= a->rect.bottom) {
            RectNode* next = b->next;
            if (b->rect.top == a->rect.bottom && b->rect.left == a->rect.left && b->rect.right == a->rect.right) {
                // Example: a {0,0,10,4} and b {0,4,10,9} become a {0,0,10,9}. a's bottom has
                // grown, so a later node starting at 9 with the same columns can join in the same
                // walk.
                a->rect.bottom = b->rect.bottom;
                RemoveNode(b);
            }
            b = next;
        }
        a = a->next;
    } while (a != m_head);
}
