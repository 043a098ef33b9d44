// Incremental mark-and-sweep collector over one ring of objects cut into colour regions, with a
// write barrier that keeps running scripts from hiding live objects from the marker.
#pragma once

#include "script/object.h"

class gmGarbageCollector;

using gmGCRootCallback = void (*)(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_budget);

// Ring order: head, grey, black, condemned, middle, previous, tail. A boundary whose region is
// empty points at the next region's first node, or at the sentinel that ends it.
class gmGCColorSet {
public:
    gmGCColorSet();
    gmGCColorSet(const gmGCColorSet&) = delete;
    gmGCColorSet& operator=(const gmGCColorSet&) = delete;

    void allocate(gmObject* a_object, int a_colour);  // end of the black region
    void revive(gmObject* a_object, int a_colour);    // end of the black region, from anywhere
    void grey(gmObject* a_object, int a_colour);      // end of the grey region
    void makePermanent(gmObject* a_object);
    // Everything but the condemned region, permanent list included.
    gmObject* contains(const gmObject* a_object) const;

private:
    friend class gmGarbageCollector;

    static void unlink(gmGCObjBase* a_node);
    static void insertBefore(gmGCObjBase* a_node, gmGCObjBase* a_before);
    // Moves the nodes [a_first, a_last] in front of a_before.
    static void spliceBefore(gmGCObjBase* a_first, gmGCObjBase* a_last, gmGCObjBase* a_before);
    void detach(gmGCObjBase* a_node);  // unlink, moving boundaries that point at it
    bool greyEmpty() const { return m_head.m_next == m_firstBlack; }
    bool hasRange(const gmGCObjBase* a_first, const gmGCObjBase* a_end, const gmObject* a_object) const;

    gmGCObjBase m_head, m_middle, m_tail;
    gmGCObjBase* m_firstBlack;
    gmGCObjBase* m_firstCondemned;
    gmGCObjBase m_permanent;  // sentinel of the permanent ring
};

class gmGarbageCollector {
public:
    static constexpr int kUnlimited = 2147483647;
    static constexpr int kDefaultMarkBudget = 200;  // units of work per step
    static constexpr int kDefaultFreeBudget = 200;  // objects per sweep step

    gmGarbageCollector() = default;
    gmGarbageCollector(const gmGarbageCollector&) = delete;
    gmGarbageCollector& operator=(const gmGarbageCollector&) = delete;

    void init(gmGCRootCallback a_rootCallback, gmMachine* a_machine);

    // Entry of a new object: current colour, end of the black region.
    void allocate(gmObject* a_object) { m_colorSet.allocate(a_object, m_currentColour); }
    void revive(gmObject* a_object) { m_colorSet.revive(a_object, m_currentColour); }
    void makePermanent(gmObject* a_object) { m_colorSet.makePermanent(a_object); }

    // The raw barrier: callers pass objects that are not null, not permanent and not yet marked.
    void writeBarrier(gmObject* a_object) { m_colorSet.grey(a_object, m_currentColour); }
    // Greys an object unless it is null, permanent or already marked: for trace callbacks.
    void markObject(gmObject* a_object) {
        if (a_object && !a_object->m_permanent && a_object->m_colour != m_currentColour)
            writeBarrier(a_object);
    }
    // The barrier for mutators: only while a cycle is marking.
    void barrier(gmObject* a_object) {
        if (!m_markingComplete) markObject(a_object);
    }
    bool isMarked(const gmObject* a_object) const { return a_object->m_colour == m_currentColour; }

    void beginCycle();
    bool incrementalStep();
    int sweepStep();
    void fullCollect();
    void destructAll();

    bool isMarking() const { return !m_markingComplete; }
    bool isFullCollect() const { return m_fullCollect; }
    int getCurrentColour() const { return m_currentColour; }
    int getMarkBudget() const { return m_markBudget; }
    void setMarkBudget(int a_units) { m_markBudget = a_units; }
    int getFreeBudget() const { return m_freeBudget; }
    void setFreeBudget(int a_objects) { m_freeBudget = a_objects; }

    gmGCColorSet& getColorSet() { return m_colorSet; }
    const gmGCColorSet& getColorSet() const { return m_colorSet; }

private:
    void destructRange(gmGCObjBase* a_sentinelBefore, gmGCObjBase* a_end);

    gmGCColorSet m_colorSet;
    int m_currentColour = 0;
    int m_markBudget = kDefaultMarkBudget;
    int m_freeBudget = kDefaultFreeBudget;
    int m_workLeft = 0;
    bool m_markingComplete = true;
    bool m_rootsPending = true;
    bool m_fullCollect = false;
    gmGCRootCallback m_rootCallback = nullptr;
    gmMachine* m_machine = nullptr;
};
