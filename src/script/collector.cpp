// Incremental collector.
//
// Invariant: every object is in exactly one region of the ring, or in the permanent ring.
//   grey      — reached in this cycle (current colour), references not yet traced;
//   black     — reached and traced, or created during the cycle (current colour);
//   condemned — proven unreachable, destructed a budget at a time;
//   previous  — black in the last cycle and not reached again yet (the old colour).
// A cycle begins by condemning what stayed in "previous" and demoting black to "previous"; the
// colour flips, so nothing counts as marked. Marking moves reached objects from "previous" to
// grey and from grey to black. When grey runs empty, what is left in "previous" is garbage for
// the next cycle. The write barrier greys an object whose reference a mutator drops while marking,
// so a reference moved behind the marker's back is still traced (snapshot at the beginning).

#include "script/collector.h"

#include "script/machine.h"

gmGCColorSet::gmGCColorSet() {
    m_head.m_prev = &m_tail;
    m_head.m_next = &m_middle;
    m_middle.m_prev = &m_head;
    m_middle.m_next = &m_tail;
    m_tail.m_prev = &m_middle;
    m_tail.m_next = &m_head;
    m_firstBlack = &m_middle;
    m_firstCondemned = &m_middle;
    m_permanent.m_prev = m_permanent.m_next = &m_permanent;
}

void gmGCColorSet::unlink(gmGCObjBase* a_node) {
    a_node->m_prev->m_next = a_node->m_next;
    a_node->m_next->m_prev = a_node->m_prev;
}

void gmGCColorSet::insertBefore(gmGCObjBase* a_node, gmGCObjBase* a_before) {
    a_node->m_prev = a_before->m_prev;
    a_node->m_next = a_before;
    a_before->m_prev->m_next = a_node;
    a_before->m_prev = a_node;
}

void gmGCColorSet::spliceBefore(gmGCObjBase* a_first, gmGCObjBase* a_last, gmGCObjBase* a_before) {
    a_first->m_prev->m_next = a_last->m_next;
    a_last->m_next->m_prev = a_first->m_prev;
    a_first->m_prev = a_before->m_prev;
    a_last->m_next = a_before;
    a_before->m_prev->m_next = a_first;
    a_before->m_prev = a_last;
}

void gmGCColorSet::detach(gmGCObjBase* a_node) {
    if (m_firstBlack == a_node) m_firstBlack = a_node->m_next;
    if (m_firstCondemned == a_node) m_firstCondemned = a_node->m_next;
    unlink(a_node);
}

void gmGCColorSet::allocate(gmObject* a_object, int a_colour) {
    a_object->m_colour = static_cast<std::uint8_t>(a_colour);
    a_object->m_permanent = 0;
    bool blackEmpty = m_firstBlack == m_firstCondemned;
    insertBefore(a_object, m_firstCondemned);
    if (blackEmpty) m_firstBlack = a_object;
}

void gmGCColorSet::revive(gmObject* a_object, int a_colour) {
    a_object->m_colour = static_cast<std::uint8_t>(a_colour);
    detach(a_object);
    bool blackEmpty = m_firstBlack == m_firstCondemned;
    insertBefore(a_object, m_firstCondemned);
    if (blackEmpty) m_firstBlack = a_object;
}

void gmGCColorSet::grey(gmObject* a_object, int a_colour) {
    a_object->m_colour = static_cast<std::uint8_t>(a_colour);
    detach(a_object);
    insertBefore(a_object, m_firstBlack);
}

void gmGCColorSet::makePermanent(gmObject* a_object) {
    if (a_object->m_permanent) return;
    detach(a_object);
    a_object->m_permanent = 1;
    insertBefore(a_object, &m_permanent);
}

bool gmGCColorSet::hasRange(const gmGCObjBase* a_first, const gmGCObjBase* a_end,
                            const gmObject* a_object) const {
    for (const gmGCObjBase* node = a_first; node != a_end; node = node->m_next) {
        if (node == a_object) return true;
    }
    return false;
}

gmObject* gmGCColorSet::contains(const gmObject* a_object) const {
    if (hasRange(m_head.m_next, m_firstCondemned, a_object) || hasRange(m_middle.m_next, &m_tail, a_object) ||
        hasRange(m_permanent.m_next, &m_permanent, a_object)) {
        return const_cast<gmObject*>(a_object);
    }
    return nullptr;
}

void gmGarbageCollector::init(gmGCRootCallback a_rootCallback, gmMachine* a_machine) {
    m_rootCallback = a_rootCallback;
    m_machine = a_machine;
    m_currentColour = 0;
    m_markBudget = kDefaultMarkBudget;
    m_freeBudget = kDefaultFreeBudget;
    m_markingComplete = true;
    m_rootsPending = true;
    m_fullCollect = false;
}

void gmGarbageCollector::beginCycle() {
    if (!m_markingComplete) return;
    m_rootsPending = true;
    m_markingComplete = false;
    gmGCColorSet& set = m_colorSet;
    // Previous region to the front of the condemned region.
    if (set.m_middle.m_next != &set.m_tail) {
        gmGCObjBase* first = set.m_middle.m_next;
        gmGCObjBase* last = set.m_tail.m_prev;
        gmGCColorSet::spliceBefore(first, last, set.m_firstCondemned);
        set.m_firstCondemned = first;
    }
    // Black region becomes the previous region.
    if (set.m_firstBlack != set.m_firstCondemned) {
        gmGCObjBase* first = set.m_firstBlack;
        gmGCObjBase* last = set.m_firstCondemned->m_prev;
        gmGCColorSet::spliceBefore(first, last, &set.m_tail);
    }
    set.m_firstBlack = set.m_firstCondemned;
    m_currentColour ^= 1;
}

bool gmGarbageCollector::incrementalStep() {
    m_workLeft = m_fullCollect ? kUnlimited : m_markBudget;
    if (m_rootsPending) {
        if (m_rootCallback) m_rootCallback(m_machine, this, m_workLeft);
        m_rootsPending = false;
        return false;
    }
    gmGCColorSet& set = m_colorSet;
    while (!set.greyEmpty()) {
        gmGCObjBase* node = set.m_firstBlack->m_prev;
        set.m_firstBlack = node;
        int work = 0;
        static_cast<gmObject*>(node)->trace(m_machine, this, m_workLeft, &work);
        m_workLeft -= work;
        if (m_workLeft <= 0) return false;
    }
    m_markingComplete = true;
    return sweepStep() == 0;
}

int gmGarbageCollector::sweepStep() {
    gmGCColorSet& set = m_colorSet;
    int freed = 0;
    while (freed < m_freeBudget && set.m_firstCondemned != &set.m_middle) {
        gmGCObjBase* node = set.m_firstCondemned;
        set.detach(node);
        static_cast<gmObject*>(node)->destruct(m_machine);
        ++freed;
    }
    return freed;
}

void gmGarbageCollector::fullCollect() {
    m_fullCollect = true;
    if (m_markingComplete) beginCycle();
    while (!incrementalStep()) {
    }
    beginCycle();
    while (!incrementalStep()) {
    }
    while (sweepStep() != 0) {
    }
    beginCycle();
    m_fullCollect = false;
}

void gmGarbageCollector::destructRange(gmGCObjBase* a_sentinelBefore, gmGCObjBase* a_end) {
    gmGCColorSet& set = m_colorSet;
    while (a_sentinelBefore->m_next != a_end) {
        gmGCObjBase* node = a_sentinelBefore->m_next;
        set.detach(node);
        static_cast<gmObject*>(node)->destruct(m_machine);
    }
}

void gmGarbageCollector::destructAll() {
    // No barrier may move objects while the ring is being torn down.
    m_markingComplete = true;
    gmGCColorSet& set = m_colorSet;
    destructRange(&set.m_permanent, &set.m_permanent);
    destructRange(&set.m_head, set.m_firstCondemned);  // grey and black
    destructRange(&set.m_middle, &set.m_tail);         // previous
    destructRange(&set.m_head, &set.m_middle);         // condemned
    set.m_firstBlack = set.m_firstCondemned = &set.m_middle;
    init(m_rootCallback, m_machine);
}
