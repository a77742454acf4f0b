// The task list; see task_list.h.
#include "display/task_list.h"

#include "display/screen.h"
#include "platform/object_lifetime.h"

#include <new>

#include <algorithm>

// The watchers are moved out first, so a watcher that calls RemoveWatcher from OnTaskGone edits
// the emptied member, not the vector being walked.
CTask::~CTask()
{
    // A path task driving a deleted object used to move freed memory on its next step.
    if (!m_watchers.empty()) {
        const std::vector<ITaskWatcher*> watchers = std::move(m_watchers);
        for (ITaskWatcher* watcher : watchers)
            watcher->OnTaskGone(this);
    }
    NotifyObjectDestroyed(this);
    // The node lives inside the task, so it is unlinked here before the task's storage is
    // released.
    if (m_list != nullptr)
        m_list->Remove(this);
}

void CTask::AddWatcher(ITaskWatcher* watcher)
{
    // Null is ignored and the duplicate check is a linear scan of the watchers.
    if (watcher != nullptr && std::find(m_watchers.begin(), m_watchers.end(), watcher) == m_watchers.end())
        m_watchers.push_back(watcher);
}

void CTask::RemoveWatcher(ITaskWatcher* watcher)
{
    std::erase(m_watchers, watcher);
}

bool CTask::BoundsHold(LONG x, LONG y)
{
    RECT r;
    // Right and bottom are exclusive: bounds from left 0 to right 10 hold x 0 to 9 only.
    return GetBounds(&r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool CTask::BoundsMeet(CTask* other)
{
    RECT a, b;
    // Strict comparisons, so rectangles that only share an edge do not meet; a null other, or
    // either side with nothing to draw, gives false.
    return other != nullptr && GetBounds(&a) && other->GetBounds(&b) && a.left < b.right &&
           b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

CTaskList::~CTaskList()
{
    Clear();
}

TaskNode* CTaskList::Find(const CTask* task) const
{
    // Each task knows its node: deleting many tasks once walked the list for each of them.
    return task->m_list == this ? const_cast<TaskNode*>(&task->m_node) : nullptr;
}

void CTaskList::Link(TaskNode* node, bool first)
{
    // Walk while the node's priority is at least (last among equals) or above (first among
    // equals) the new one, and insert after the last node passed. A node that goes last (the
    // common case: many tasks at one priority) is linked at the tail without a walk.
    const auto passes = [&](const TaskNode* at) {
        // The list runs from high to low priority. For example, with priorities 5, 3, 3, 1 and a
        // new 3: last among equals passes 5, 3, 3 and lands before 1; first among equals passes
        // only 5 and lands before the first 3.
        return first ? at->priority > node->priority : at->priority >= node->priority;
    };
    TaskNode* after = nullptr;
    // In descending order, a tail that passes means every node passes, so the tail is the
    // insertion point.
    if (m_tail != nullptr && passes(m_tail)) {
        after = m_tail;
    } else {
        for (TaskNode* at = m_head; at != nullptr && passes(at); at = at->next)
            after = at;
    }
    node->prev = after;
    // No node passed: the new node becomes the head, ahead of the old one.
    node->next = after != nullptr ? after->next : m_head;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        m_tail = node;
    if (after != nullptr)
        after->next = node;
    else
        m_head = node;
}

void CTaskList::Unlink(TaskNode* node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        m_head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        m_tail = node->prev;
    // Cleared so an unlinked node keeps no pointers into the list.
    node->prev = node->next = nullptr;
}

int CTaskList::InsertNode(CTask* task, uint32_t priority, uint8_t group, bool first)
{
    if (task == nullptr)
        return 1;
    // A task already in any list, this one included, is refused with 2; it must be removed first.
    if (task->m_list != nullptr)
        return 2;
    TaskNode* node = &task->m_node;
    *node = TaskNode{task, nullptr, nullptr, priority, group};
    Link(node, first);
    task->m_list = this;
    return 0;
}

int CTaskList::Insert(CTask* task, uint32_t priority, uint8_t group)
{
    return InsertNode(task, priority, group, false);
}

int CTaskList::InsertFirst(CTask* task, uint32_t priority, uint8_t group)
{
    return InsertNode(task, priority, group, true);
}

void CTaskList::Remove(CTask* task)
{
    // Find answers only for this list, so a task held by another list is left alone.
    TaskNode* node = task != nullptr ? Find(task) : nullptr;
    if (node == nullptr)
        return;
    Unlink(node);
    task->m_list = nullptr;
}

void CTaskList::RemovePriority(uint32_t priority)
{
    TaskNode* node = m_head;
    while (node != nullptr && node->priority != priority)
        node = node->next;
    // Only the first run of that priority is taken; descending order keeps equal priorities
    // adjacent, so that run is all of them.
    while (node != nullptr && node->priority == priority) {
        // The next node is read before Unlink clears the links.
        TaskNode* next = node->next;
        Unlink(node);
        node->task->m_list = nullptr;
        node = next;
    }
}

int CTaskList::Relink(CTask* task, uint32_t priority, bool onlyIfChanged, bool first)
{
    // Returns 1 only when the task was relinked; 0 for null, a task not in this list, or an
    // unchanged priority with onlyIfChanged.
    TaskNode* node = task != nullptr ? Find(task) : nullptr;
    if (node == nullptr)
        return 0;
    if (onlyIfChanged && node->priority == priority)
        return 0;
    Unlink(node);
    // The group is kept; only the priority and position change.
    node->priority = priority;
    Link(node, first);
    return 1;
}

int CTaskList::SetPriority(CTask* task, uint32_t priority, bool onlyIfChanged)
{
    return Relink(task, priority, onlyIfChanged, false);
}

int CTaskList::SetPriorityFirst(CTask* task, uint32_t priority, bool onlyIfChanged)
{
    return Relink(task, priority, onlyIfChanged, true);
}

void CTaskList::SetEnabledWhere(uint8_t enabled, uint32_t priority, int group)
{
    for (TaskNode* node = m_head; node != nullptr; node = node->next) {
        // kTaskAnyPriority and kTaskAnyGroup act as wildcards for their filter.
        if (priority != kTaskAnyPriority && node->priority != priority)
            continue;
        if (group != kTaskAnyGroup && node->group != static_cast<uint8_t>(group))
            continue;
        node->task->SetEnabled(enabled);
    }
}

int CTaskList::RenderAll(IDirectDrawSurface7* target, const RECT* output, CScreen* context)
{
    // Without a context no scene is begun or ended, and tasks still draw.
    IDirect3DDevice7* device = context != nullptr ? static_cast<CD3DDevice*>(context)->GetD3DDevice() : nullptr;
    // When BeginScene fails no task draws and -1 is returned.
    if (device != nullptr && FAILED(device->BeginScene()))
        return -1;
    // A task may leave the list while it draws: the next node is read first.
    int result = 0;
    for (TaskNode* node = m_head; node != nullptr;) {
        TaskNode* next = node->next;
        result = node->task->Draw(target, output, context);
        if (result != 0)
            break;
        node = next;
    }
    if (device != nullptr)
        device->EndScene();
    return result;
}

int CTaskList::RestoreAll()
{
    // The first task that cannot restore stops the walk and its code is returned.
    for (TaskNode* node = m_head; node != nullptr; node = node->next)
        if (const int result = node->task->OnDeviceRestore(); result != 0)
            return result;
    return 0;
}

void CTaskList::Clear()
{
    // Tasks are only unlinked, never deleted; clearing their m_list keeps a later Remove or
    // destructor from touching this list.
    while (m_head != nullptr) {
        TaskNode* node = m_head;
        m_head = node->next;
        node->prev = node->next = nullptr;
        node->task->m_list = nullptr;
    }
    m_tail = nullptr;
}
