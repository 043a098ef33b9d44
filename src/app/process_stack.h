// The process stack and the phase dispatch: processes are script tables made by a process function
// and stacked bottom to top; a phase runs over a snapshot of the stack, so processes pushed or
// terminated from inside a phase cannot upset the pass. The stack holds its tables in a host-owned
// table of its own, so they live while they are stacked whatever scripts do to the globals.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/table.h"
#include "script/value.h"

class gmFunctionObject;
class gmMachine;
class gmStringObject;
class gmTableObject;

class ProcessStack {
public:
    // Binds the stack to a new machine; the stack starts empty.
    void attach(gmMachine* machine);

    const std::vector<gmVariable>& entries() const { return m_entries; }
    int size() const { return static_cast<int>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    // Position from the bottom, -1 when the table is not stacked.
    int indexOf(const gmTableObject* table) const;

    void push(const gmVariable& process);
    void clear();
    // Removes entry `index`, keeping the order of the others.
    void erase(int index);

private:
    void keep();

    gmMachine* m_machine = nullptr;
    gmTableObject* m_keeper = nullptr;
    std::vector<gmVariable> m_entries;
};

// The per-owner update times of QB_PROFILE_DETAIL.
struct EntityProfile {
    struct Entry {
        std::uint64_t totalNs = 0;
        std::uint64_t calls = 0;
    };
    bool read = false;  // the environment is read on the first pass
    bool enabled = false;
    std::unordered_map<std::string, Entry> entries;
    std::uint64_t passes = 0;
};

// The process state of one host: the stack, the draw layer and the entity profile.
struct ProcessState {
    // Binds the state to a new machine: an empty stack and the member names the dispatch reads
    // every step, interned once and kept for the machine's life.
    void attach(gmMachine* machine);

    ProcessStack stack;
    struct Names {
        gmVariable terminated, inited, enabled, stealsInputFocus, process;
        gmVariable phases[6];  // init, update, postUpdate, preDraw, draw, postDraw
    } names;
    // 0 outside the dispatch; a process drawing above the others holds its position plus 1.
    int processDrawLayer = 0;
    EntityProfile profile;
};

// Starts the process `name` (loading "<name with / for _>.gm" when no global function has the
// name); with `replace` the stack and __qb_procs start afresh. The process, or null on failure.
gmVariable startProcess(gmMachine* machine, const char* name, bool replace);

// Runs one phase ("init", "update", "postUpdate", "preDraw", "draw", "postDraw") on every stacked
// process but `excluded`; init gets no arguments.
void runProcessPhase(gmMachine* machine, const gmVariable& excluded, const char* phase,
                     const gmVariable* args, int argCount);

// The entity passes walk __qb_all in order over tables too big to stay cached: at entry `index`
// they ask for the nodes of `keys` in the entry a few places ahead, and for the header of the
// one beyond it, so both have arrived when the pass gets there.
inline void prefetchEntitiesAhead(const gmTableObject* a_all, int a_index, const gmVariable* a_keys,
                                  int a_keyCount) {
    constexpr int kAhead = 4;
    if (const gmTableObject* far = a_all->get(a_index + 2 * kAhead).getTableObject()) __builtin_prefetch(far);
    if (const gmTableObject* near = a_all->get(a_index + kAhead).getTableObject()) {
        for (int k = 0; k < a_keyCount; ++k) near->prefetch(a_keys[k]);
    }
}

// The members a pass's method reads of `this`: asked for in the entry two places ahead, once the
// node of its method there has arrived, so that the reads of the call wait on nothing. The names
// are worked out again only when the method is another function than the last one.
class MethodMembersAhead {
public:
    // The method is the entry's own function under the first of `methods` that holds one.
    void prefetch(const gmTableObject* all, int index, const gmVariable* methods, int methodCount);

private:
    static constexpr int kNames = 8;
    const gmFunctionObject* m_function = nullptr;
    gmStringObject* m_names[kNames] = {};
    int m_count = 0;
};

// Runs "update" or "postUpdate" on the entities of __qb_all for the active process.
void updateEntities(gmMachine* machine, const gmVariable& process, const char* phase, const gmVariable* args,
                    int argCount);
