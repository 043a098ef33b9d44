/*
 * Builds the prototypes that vectors and entities are cloned from, resolves the shared method
 * lists, and numbers type names. The prototype and method getters first call names(), which runs
 * attach() when the machine has changed, and only then trust their cached pointers. What they
 * build is stored in the m_keeper table, because a plain C++ pointer does not keep a script object
 * alive. entityPrototype() depends on entityMethodSet(), which discards the prototype whenever it
 * rebuilds the methods.
 */
#include "world/world_model.h"

#include <iterator>

#include "app/host_context.h"
#include "app/script/method_binders.h"
#include "script/machine.h"
#include "script/native_methods.h"
#include "script/table.h"
#include "world/entity_methods.h"
#include "world/vectors.h"

WorldModel& worldModel(gmMachine* a_machine) {
    return hostContext(a_machine).world().model;
}

// Drops the cached pointers of the previous machine without freeing them, as the objects belong to
// that machine. The type-name tables are left alone, so an id keeps its meaning across machines.
void WorldModel::attach(gmMachine* a_machine) {
    m_machine = a_machine;
    m_names.attach(a_machine);
    m_keeper = a_machine->allocTableObject();
    a_machine->addHostOwnedObject(m_keeper);
    m_vectorPrototype = nullptr;
    m_entityPrototype = nullptr;
    m_nativeMethods = nullptr;
    m_entityMethods.clear();
    for (ResolvedRows& rows : m_rowSets) rows = {};
    m_positions.clear();
    m_steadyFlush = {};
}

// 64-bit FNV-1a: XOR the byte in, then multiply, with overflow wrapping. The bytes are read as
// unsigned because a negative char would be sign-extended and disturb the high bits too.
std::size_t WorldModel::Fnv1a::operator()(std::string_view a_text) const {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : a_text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

int WorldModel::internName(std::string_view a_text) {
    auto found = m_typeIds.find(a_text);
    if (found != m_typeIds.end()) return found->second;
    m_typeNames.emplace_back(a_text);
    // Taken after the append, so the first text gets 1 and the second 2; internedName() subtracts
    // 1 to find the slot again, and 0 never names a text.
    const int id = static_cast<int>(m_typeNames.size());
    m_typeIds.emplace(m_typeNames.back(), id);
    return id;
}

gmTableObject* WorldModel::vectorPrototype(gmMachine* a_machine) {
    // Must precede the test below: attaching clears m_vectorPrototype, which could otherwise still
    // point into another machine.
    names(a_machine);
    if (m_vectorPrototype) return m_vectorPrototype;
    // Until the keeper holds the table only a local pointer refers to it, so no collection may run
    // in between.
    gmCollectionGuard hold(a_machine);
    gmTableObject* prototype = a_machine->allocTableObject();
    prototype->set(a_machine, m_names.x, gmVariable::makeFloat(0.0f));
    prototype->set(a_machine, m_names.y, gmVariable::makeFloat(0.0f));
    for (const VectorMethod& method : kVectorMethods)
        registerNativeMethod(a_machine, prototype, method.name, method.native);
    // Vectors are clones of the prototype, which is kept laid out as a copy made entry by entry.
    prototype = prototype->duplicate(a_machine);
    // The current count serves as the next free index: 0 for the first object, then 1, so nothing
    // already kept is overwritten.
    m_keeper->set(a_machine, m_keeper->count(), gmVariable(prototype));
    m_vectorPrototype = prototype;
    return prototype;
}

// The returned reference is to the member list, which a later rebuild clears and refills, so
// callers should not hold on to its elements.
const std::vector<WorldModel::BoundMethod>& WorldModel::entityMethodSet(gmMachine* a_machine) {
    names(a_machine);
    gmTableObject* shared =
        a_machine->getGlobals()->getByString(a_machine, "__qb_nativeMethods").getTableObject();
    // A script that replaced the shared table gets fresh objects, as registerNativeMethod gives them.
    if (!m_entityMethods.empty() && shared == m_nativeMethods) return m_entityMethods;
    m_entityMethods.clear();
    // The old prototype carries the old function objects, so it has to go together with the list.
    m_entityPrototype = nullptr;
    EntityMethodEntry rows[80];
    const int count =
        ::entityMethodSet(hostContext(a_machine).services(), rows, static_cast<int>(std::size(rows)));
    gmCollectionGuard hold(a_machine);
    gmTableObject* holder = a_machine->allocTableObject();
    m_keeper->set(a_machine, m_keeper->count(), gmVariable(holder));
    for (int i = 0; i < count; ++i) {
        const gmVariable name(a_machine->allocPermanentString(rows[i].name));
        if (rows[i].cellBoundGetter) {
            // Each table gets its own getters; the native travels in the function slot.
            gmFunctionObject* getter = a_machine->allocFunctionObject(rows[i].native);
            holder->set(a_machine, name, gmVariable(getter));
            m_entityMethods.push_back({gmVariable(), gmVariable(getter)});
            continue;
        }
        registerNativeMethod(a_machine, holder, rows[i].name, rows[i].native);
        // Reads back what registration stored, so the list holds the very function object that the
        // table has.
        m_entityMethods.push_back({name, holder->get(name)});
    }
    // Looked up again instead of reusing shared, so the next call compares against the table as
    // registration left it.
    m_nativeMethods = a_machine->getGlobals()->getByString(a_machine, "__qb_nativeMethods").getTableObject();
    return m_entityMethods;
}

const std::vector<WorldModel::BoundMethod>& WorldModel::rowSet(gmMachine* a_machine, RowSet a_set) {
    names(a_machine);
    ResolvedRows& resolved = m_rowSets[static_cast<int>(a_set)];
    gmTableObject* shared =
        a_machine->getGlobals()->getByString(a_machine, "__qb_nativeMethods").getTableObject();
    if (!resolved.methods.empty() && shared == resolved.nativeMethods) return resolved.methods;
    resolved.methods.clear();
    // Any value other than behavior selects the process rows; a third RowSet would need its own
    // case here and a larger m_rowSets.
    const std::span<const MethodRow> rows =
        a_set == RowSet::behavior ? behaviorMethodRows() : processMethodRows();
    const HostServices& services = hostContext(a_machine).services();
    gmCollectionGuard hold(a_machine);
    gmTableObject* holder = a_machine->allocTableObject();
    m_keeper->set(a_machine, m_keeper->count(), gmVariable(holder));
    for (const MethodRow& row : rows) {
        const gmVariable name(a_machine->allocPermanentString(row.name));
        registerNativeMethod(a_machine, holder, row.name, methodRowNative(services, row));
        resolved.methods.push_back({name, holder->get(name)});
    }
    resolved.nativeMethods =
        a_machine->getGlobals()->getByString(a_machine, "__qb_nativeMethods").getTableObject();
    return resolved.methods;
}

gmTableObject* WorldModel::entityPrototype(gmMachine* a_machine) {
    // A method set made afresh drops the old prototype.
    entityMethodSet(a_machine);
    if (m_entityPrototype) return m_entityPrototype;
    // The bound table never enters the keeper; the guard alone protects it until its duplicate has
    // been made and stored.
    gmCollectionGuard hold(a_machine);
    gmTableObject* built = a_machine->allocTableObject();
    bindEntityMethods(a_machine, built, "");
    // Entities are clones of the prototype, which is kept laid out as a copy made entry by entry:
    // an entity lists its members in the order such a copy of the bound table would.
    gmTableObject* prototype = built->duplicate(a_machine);
    m_keeper->set(a_machine, m_keeper->count(), gmVariable(prototype));
    m_entityPrototype = prototype;
    return prototype;
}
