// The entity model's own host-wide state, kept in the host's WorldState: the names interned on the
// machine, the process-wide intern table of type names, the type scripts reported as broken, and
// the shared function objects of the vector and Entity method sets. The per-machine parts are made
// again for a new machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <memory>

#include "script/value.h"
#include "world/entity_flush.h"
#include "world/entity_lookup.h"
#include "world/entity_positions.h"
#include "world/pointer_set.h"
#include "world/world_names.h"

class gmMachine;
class gmTableObject;

class WorldModel {
public:
    // The names of this machine, interned on first use.
    const WorldNames& names(gmMachine* machine) {
        if (machine != m_machine) attach(machine);
        return m_names;
    }

    // The 1-based id of a text; ids are never reused.
    int internName(std::string_view text);
    // The text of an id internName gave, or null.
    const std::string* internedName(int id) const {
        return id >= 1 && static_cast<std::size_t>(id) <= m_typeNames.size()
                   ? &m_typeNames[static_cast<std::size_t>(id) - 1]
                   : nullptr;
    }
    // True the first time a type script of this name fails to compile.
    bool firstCompileFailure(const std::string& typeName) {
        return m_failedTypeScripts.insert(typeName).second;
    }

    // One shared function object per name of the Entity method set, resolved through
    // registerNativeMethod once per machine (again when a script replaced __qb_nativeMethods). An
    // entry without a name stands for the cell-bound getters, whose native its function carries.
    struct BoundMethod {
        gmVariable name;
        gmVariable function;
    };
    const std::vector<BoundMethod>& entityMethodSet(gmMachine* machine);
    // The shell's behaviour and process rows resolved the same way, for binding at creation.
    enum class RowSet { behavior, process };
    const std::vector<BoundMethod>& rowSet(gmMachine* machine, RowSet set);
    // A table holding the whole Entity method set (cell-bound getters included, to be replaced by
    // each copy's own), copied for every new entity so its node array is made once.
    gmTableObject* entityPrototype(gmMachine* machine);
    // A vector table with the thirteen methods and x, y of 0, copied for every new vector.
    gmTableObject* vectorPrototype(gmMachine* machine);

    // An empty set for one flush; flushes nest (destructors may flush), each takes its own.
    PointerSet* acquireSet() {
        if (m_setsInUse == m_sets.size()) m_sets.push_back(std::make_unique<PointerSet>());
        PointerSet* set = m_sets[m_setsInUse++].get();
        set->clear();
        return set;
    }
    void releaseSet() { --m_setsInUse; }
    // An empty list of tables, taken and given back the same way.
    std::vector<gmTableObject*>* acquireList() {
        if (m_listsInUse == m_lists.size())
            m_lists.push_back(std::make_unique<std::vector<gmTableObject*>>());
        std::vector<gmTableObject*>* list = m_lists[m_listsInUse++].get();
        list->clear();
        return list;
    }
    void releaseList() { --m_listsInUse; }

    // Left by the last flush that destroyed nothing, for the next one to tell that it has nothing to do.
    SteadyFlushMark& steadyFlushMark() { return m_steadyFlush; }
    // The per-frame entity records of the update and draw passes.
    EntityFrameCache& frameCache() { return m_frames; }
    // What the closest-entity searches read of each entity, kept between calls.
    EntityPositionCache& positionCache() { return m_positions; }

private:
    struct Fnv1a {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };
    struct TextEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };

    void attach(gmMachine* machine);

    gmMachine* m_machine = nullptr;
    WorldNames m_names;
    gmTableObject* m_keeper = nullptr;  // host-owned: holds the prototype and the method objects
    gmTableObject* m_vectorPrototype = nullptr;
    gmTableObject* m_entityPrototype = nullptr;
    gmTableObject* m_nativeMethods = nullptr;  // the __qb_nativeMethods the method set was made from
    std::vector<BoundMethod> m_entityMethods;
    struct ResolvedRows {
        std::vector<BoundMethod> methods;
        gmTableObject* nativeMethods = nullptr;
    };
    ResolvedRows m_rowSets[2];
    std::unordered_map<std::string, int, Fnv1a, TextEqual> m_typeIds;
    std::vector<std::string> m_typeNames;
    std::unordered_set<std::string> m_failedTypeScripts;
    std::vector<std::unique_ptr<PointerSet>> m_sets;
    std::size_t m_setsInUse = 0;
    std::vector<std::unique_ptr<std::vector<gmTableObject*>>> m_lists;
    std::size_t m_listsInUse = 0;
    EntityFrameCache m_frames;
    SteadyFlushMark m_steadyFlush;
    EntityPositionCache m_positions;
};

// The model of the machine's host.
WorldModel& worldModel(gmMachine* machine);
