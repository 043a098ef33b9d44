// The base of every collected script object: a node of the collector's object ring, its mark
// colour and permanent flag, and the three operations the collector needs.
#pragma once

#include <cstdint>

class gmMachine;
class gmGarbageCollector;

// Pool element sizes and blocks: what each kind of object costs in the machine's memory usage.
struct gmPoolSize {
    int m_elementBytes;
    int m_elementsPerBlock;
};
inline constexpr gmPoolSize gmStringPoolSize{64, 128};
inline constexpr gmPoolSize gmTablePoolSize{72, 32};
// Tables are read more than anything else: each sits on a cache line of its own, which is all the
// memory one takes. Usage still counts the element size above, so collections come when they did.
inline constexpr int gmTableLine = 64;
inline constexpr gmPoolSize gmFunctionPoolSize{96, 32};
inline constexpr gmPoolSize gmUserPoolSize{48, 32};
inline constexpr gmPoolSize gmFramePoolSize{24, 128};  // call frames, not counted as object bytes

class gmGCObjBase {
public:
    gmGCObjBase* m_prev = nullptr;
    gmGCObjBase* m_next = nullptr;
};

class gmObject : public gmGCObjBase {
public:
    std::uint8_t m_colour = 0;
    std::uint8_t m_permanent = 0;

    // Releases the object's memory and returns it to its pool.
    virtual void destruct(gmMachine* a_machine) = 0;
    // Greys the objects this one references; adds the units of work done to *a_workDone.
    virtual bool trace(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_workLeft, int* a_workDone) = 0;
    virtual int getType() const = 0;

    bool isPermanent() const { return m_permanent != 0; }

protected:
    gmObject() = default;
    gmObject(const gmObject&) = delete;
    gmObject& operator=(const gmObject&) = delete;
};
