/*
 * Builds and tears down the script machine, keeps its type table and host-owned roots, and decides
 * when to collect garbage. A type's id is its index in the table, and its methods, operators and
 * callbacks hang off that record. The collector receives markRoots at construction; collectGarbage
 * and safePointCollect drive it and then may let adjustLimitsAfterFullCollect move the memory
 * limits. Those limits are compared with a byte count that freeObject lowers, so both must stay in
 * step.
 */
#include "script/machine.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/codegen.h"
#include "script/lib/system_lib.h"
#include "script/operators.h"
#include "script/parse_tree.h"
#include "script/thread.h"

namespace {

struct BuiltInType {
    int m_id;
    const char* m_name;
};
// Keep the rows in id order: createBuiltInTypes appends one record per row, while lookups use the
// id as an index. These six rows make 6 the next free id.
constexpr BuiltInType kBuiltInTypes[] = {
    {GM_NULL, "null"},     {GM_INT, "int"},     {GM_FLOAT, "float"},
    {GM_STRING, "string"}, {GM_TABLE, "table"}, {GM_FUNCTION, "function"},
};

// Marks a collection as running for its scope: destruct callbacks may run scripts, whose safe
// points must not start another one inside it.
class InCollection {
public:
    // Saves the old value instead of assuming false: collectGarbage can be entered again from a
    // destruct callback, and the inner scope must not clear the flag for the outer one.
    explicit InCollection(bool* a_flag) : m_flag(a_flag), m_saved(*a_flag) { *a_flag = true; }
    ~InCollection() { *m_flag = m_saved; }
    InCollection(const InCollection&) = delete;
    InCollection& operator=(const InCollection&) = delete;

private:
    bool* m_flag;
    bool m_saved;
};

// Drops the low three address bits and keeps ten, one value for each of the 1024 chains: address
// 8200 gives 8200 / 8 = 1025, which lands in chain 1.
unsigned hostOwnedChain(const gmObject* a_object) {
    auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(a_object));
    return (address >> 3) & 1023u;
}

}  // namespace

// Pool elements have a fixed size, so an object class that outgrew its element would overwrite the
// neighbour. These checks stop the build instead.
static_assert(sizeof(gmStringObject) <= gmStringPoolSize.m_elementBytes);
static_assert(sizeof(gmTableObject) == gmTableLine && gmTableLine <= gmTablePoolSize.m_elementBytes);
static_assert(sizeof(gmFunctionObject) <= gmFunctionPoolSize.m_elementBytes);
static_assert(sizeof(gmUserObject) <= gmUserPoolSize.m_elementBytes);
static_assert(sizeof(gmStackFrame) <= gmFramePoolSize.m_elementBytes);
static_assert(sizeof(gmTableNode) == 40);

void gmMachine::defaultPrint(gmMachine*, const char* a_text) {
    std::printf("%s\n", a_text);
}

gmMachine::gmMachine()
    : m_stringPool(gmStringPoolSize.m_elementBytes, gmStringPoolSize.m_elementsPerBlock),
      m_tablePool(gmTableLine, gmTablePoolSize.m_elementsPerBlock, gmTableLine),
      m_functionPool(gmFunctionPoolSize.m_elementBytes, gmFunctionPoolSize.m_elementsPerBlock),
      m_userPool(gmUserPoolSize.m_elementBytes, gmUserPoolSize.m_elementsPerBlock),
      m_framePool(gmFramePoolSize.m_elementBytes, gmFramePoolSize.m_elementsPerBlock) {
    // The order of this body matters: the page source is set before anything is allocated, the
    // string chains are set up before type names are interned, and the built-in types take their
    // ids before the system library adds its own.
    for (gmObjectPool* pool : {&m_stringPool, &m_tablePool, &m_functionPool, &m_userPool, &m_framePool})
        pool->setPageSource(&m_pages);
    m_smallAllocator.setPageSource(&m_pages);
    initStrings();
    m_gc.init(&gmMachine::markRoots, this);
    m_global = allocTableObject();
    createBuiltInTypes();
    gmBindSystemLibrary(this);
}

gmMachine::~gmMachine() {
    // Runs first because destruct callbacks need the pools and type records intact.
    reset();
    m_stringPool.releaseAll();
    m_tablePool.releaseAll();
    m_functionPool.releaseAll();
    m_userPool.releaseAll();
    m_framePool.releaseAll();
    m_log.releaseAll();
}

void gmMachine::createBuiltInTypes() {
    // Until push_back, the new record's table is held only by a local variable that markRoots
    // cannot see, so a collection here could free it.
    gmCollectionGuard hold(this);
    for (const BuiltInType& row : kBuiltInTypes) {
        gmTypeRecord record;
        record.m_name = allocPermanentString(row.m_name);
        gmInitTypeOperators(row.m_id, record.m_nativeOperators);
        record.m_variables = allocTableObject();
        m_types.push_back(record);
    }
    noteBuiltinOperators(GM_INT);
    noteBuiltinOperators(GM_TABLE);
}

// Rebuilds the whole mask by comparing the type's current callbacks with a fresh built-in set.
// Replacing operator 3 clears bit 3, and putting the built-in callback back sets it again.
void gmMachine::noteBuiltinOperators(int a_typeId) {
    static_assert(O_MAXOPERATORS <= 32, "one bit per operator");
    gmOperatorFunction builtin[O_MAXOPERATORS] = {};
    gmInitTypeOperators(a_typeId, builtin);
    std::uint32_t bits = 0;
    for (int op = 0; op < O_MAXOPERATORS; ++op) {
        // The first test matters: for an operator the type lacks, null would equal null and count
        // as built in.
        if (builtin[op] && m_types[a_typeId].m_nativeOperators[op] == builtin[op]) bits |= 1u << op;
    }
    (a_typeId == GM_INT ? m_builtinInt : m_builtinTable) = bits;
}

void gmMachine::reset() {
    deleteAllThreads();
    // Host destruct callbacks may still call into the set; it must not lead to freed objects.
    releaseHostOwned();
    // Must come before the type records are cleared, since they hold the destruct callbacks.
    m_gc.destructAll();
    m_global = nullptr;
    for (gmTypeRecord& type : m_types) type.m_name = nullptr, type.m_variables = nullptr;
    initStrings();
    for (auto& chain : m_blockLists) chain = nullptr;
    m_stringPool.reset();
    m_tablePool.reset();
    m_functionPool.reset();
    m_userPool.reset();
    m_framePool.reset();
    m_smallAllocator.reset();
    // The pools were emptied as a whole, without freeObject, so the count is zeroed by hand.
    m_objectBytes = 0;
    m_types.clear();
    m_types.shrink_to_fit();
    m_builtinInt = m_builtinTable = 0;
    m_debug = false;
    m_sources.clear();
    m_sources.shrink_to_fit();
    m_log.releaseAll();
    m_compiler.release();
    m_desiredHard = kDefaultHardLimit;
    m_desiredSoft = kDefaultSoftLimit;
    m_autoMem = true;
    m_collectionAllowed = true;
    m_statsFullCollects = m_statsIncCollects = m_statsWarnings = 0;
    m_gcCalls = m_gcCyclesBegun = 0;
    // The floor and the hard limit must both be restored before the safe-point limit is derived
    // from them. The defaults give 131072 + 1048576 = 1179648.
    m_safePointFloor = 0;
    noteSafePointLimit();
    ++m_memberRulesEpoch;
    m_statsSafePointCollects = 0;
    m_time = 0;
}

// Subtracts the size of the whole pool element, not of the object itself. Ids without a case of
// their own go to the user pool, which is how types created later are covered.
void gmMachine::freeObject(gmObject* a_object) {
    switch (a_object->getType()) {
        case GM_STRING:
            m_stringPool.free(a_object);
            m_objectBytes -= gmStringPoolSize.m_elementBytes;
            break;
        case GM_TABLE:
            m_tablePool.free(a_object);
            m_objectBytes -= gmTablePoolSize.m_elementBytes;
            break;
        case GM_FUNCTION:
            m_functionPool.free(a_object);
            m_objectBytes -= gmFunctionPoolSize.m_elementBytes;
            break;
        default:
            m_userPool.free(a_object);
            m_objectBytes -= gmUserPoolSize.m_elementBytes;
            break;
    }
}

// ---- Type table.

int gmMachine::createUserType(const char* a_name) {
    gmCollectionGuard hold(this);
    gmTypeRecord record;
    record.m_name = allocPermanentString(a_name);
    // The id is the index push_back is about to fill. Names are not checked for duplicates: a
    // second type of the same name gets its own id, while getTypeId keeps finding the first.
    int id = static_cast<int>(m_types.size());
    gmInitTypeOperators(id, record.m_nativeOperators);
    record.m_variables = allocTableObject();
    m_types.push_back(record);
    return id;
}

int gmMachine::getTypeId(const char* a_name) const {
    if (!a_name) return -1;
    for (std::size_t id = 0; id < m_types.size(); ++id) {
        if (m_types[id].m_name && std::strcmp(m_types[id].m_name->getString(), a_name) == 0) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

// The id indexes the table directly, so it must be one this machine handed out.
const char* gmMachine::getTypeName(int a_typeId) const {
    return m_types[a_typeId].m_name->getString();
}

// ---- Registration.

void gmMachine::registerLibrary(const gmFunctionEntry* a_entries, int a_count, const char* a_name,
                                bool a_forceNew) {
    gmTableObject* target = m_global;
    if (a_name) {
        gmTableObject* existing = a_forceNew ? nullptr : m_global->getByString(this, a_name).getTableObject();
        target = existing ? existing : allocTableObject();
        // Stored in the globals before the loop fills it, so the table is reachable from a root
        // while the functions are allocated.
        m_global->setByString(this, a_name, gmVariable(target));
    }
    for (int i = 0; i < a_count; ++i) {
        gmFunctionObject* function = allocFunctionObject(a_entries[i].m_function);
        function->setUserData(a_entries[i].m_userData);
        target->setByString(this, a_entries[i].m_name, gmVariable(function));
    }
}

void gmMachine::registerTypeLibrary(int a_typeId, const gmFunctionEntry* a_entries, int a_count) {
    gmTableObject* target = m_types[a_typeId].m_variables;
    for (int i = 0; i < a_count; ++i) {
        gmFunctionObject* function = allocFunctionObject(a_entries[i].m_function);
        function->setUserData(a_entries[i].m_userData);
        target->setByString(this, a_entries[i].m_name, gmVariable(function));
    }
}

bool gmMachine::registerTypeOperator(int a_typeId, int a_operator, gmFunctionObject* a_function,
                                     gmOperatorFunction a_native) {
    gmTypeRecord& type = m_types[a_typeId];
    // If both are given, the script function is stored and the native one ignored. With neither,
    // nothing changes and the answer is still true.
    if (a_function) {
        type.m_operators[a_operator] = a_function;
    } else if (a_native) {
        type.m_nativeOperators[a_operator] = a_native;
        // Without this the interpreter would go on doing the built-in work in place and never call
        // the new callback.
        if (a_typeId == GM_INT || a_typeId == GM_TABLE) noteBuiltinOperators(a_typeId);
        if (a_typeId == GM_TABLE) ++m_memberRulesEpoch;
    }
    return true;
}

void gmMachine::registerTypeVariable(int a_typeId, const char* a_name, const gmVariable& a_value) {
    m_types[a_typeId].m_variables->setByString(this, a_name, a_value);
}

void gmMachine::setUserTypeCallbacks(int a_typeId, gmGCTraceCallback a_trace, gmGCDestructCallback a_destruct,
                                     gmAsStringCallback a_asString) {
    // All three are replaced together, so passing null for one removes an earlier callback.
    gmTypeRecord& type = m_types[a_typeId];
    type.m_trace = a_trace;
    type.m_destruct = a_destruct;
    type.m_asString = a_asString;
}

// ---- Host-owned set.

void gmMachine::addHostOwnedObject(gmObject* a_object) {
    if (!a_object) return;
    // Chains are sorted by address, so the search can stop at the first larger one. Holding the
    // link rather than the node makes insertion at the head the same as anywhere else.
    HostOwnedNode** link = &m_hostOwned[hostOwnedChain(a_object)];
    while (*link && (*link)->m_object < a_object) link = &(*link)->m_next;
    // The set does not count: adding an object twice keeps one node, and a single removal undoes
    // both.
    if (*link && (*link)->m_object == a_object) return;
    auto* node = static_cast<HostOwnedNode*>(allocSmall(sizeof(HostOwnedNode)));
    node->m_object = a_object;
    node->m_next = *link;
    *link = node;
}

void gmMachine::removeHostOwnedObject(gmObject* a_object) {
    if (!a_object) return;
    HostOwnedNode** link = &m_hostOwned[hostOwnedChain(a_object)];
    while (*link && (*link)->m_object < a_object) link = &(*link)->m_next;
    if (!*link || (*link)->m_object != a_object) return;
    HostOwnedNode* node = *link;
    *link = node->m_next;
    freeSmall(node);
    // Still reachable from the host's point of view until this cycle ends.
    m_gc.barrier(a_object);
}

bool gmMachine::isHostOwnedObject(const gmObject* a_object) const {
    if (!a_object) return false;
    const HostOwnedNode* node = m_hostOwned[hostOwnedChain(a_object)];
    while (node && node->m_object < a_object) node = node->m_next;
    return node && node->m_object == a_object;
}

void gmMachine::releaseHostOwned() {
    for (auto& chain : m_hostOwned) chain = nullptr;  // nodes go with the small allocator's reset
}

// ---- Collector.

void gmMachine::markRoots(gmMachine* a_machine, gmGarbageCollector* a_gc, int) {
    if (a_machine->m_callback) a_machine->m_callback(a_machine, MC_COLLECT_GARBAGE, nullptr);
    for (const HostOwnedNode* chain : a_machine->m_hostOwned) {
        for (const HostOwnedNode* node = chain; node; node = node->m_next) a_gc->markObject(node->m_object);
    }
    a_machine->traceThreads(a_gc);
    a_gc->markObject(a_machine->m_global);
    for (const gmTypeRecord& type : a_machine->m_types) {
        a_gc->markObject(type.m_variables);
        // Script operators hang off the type record alone; without this they would be freed.
        for (gmFunctionObject* function : type.m_operators) a_gc->markObject(function);
    }
}

// Returns true only when a full collection ran. At or below the hard limit a call does at most a
// piece of incremental work; above it, or when forced, it collects everything at once.
bool gmMachine::collectGarbage(bool a_forceFullCollect) {
    if (!m_collectionAllowed) return false;
    InCollection inCollection(&m_inCollection);
    if (m_desiredSoft > m_desiredHard) m_desiredSoft = m_desiredHard;
    ++m_gcCalls;

    int usage = getCurrentMemoryUsage();
    if (!a_forceFullCollect && usage <= m_desiredHard) {
        if (!m_gc.isMarking() && usage > m_desiredSoft) {
            // A new cycle waits until the sweep has nothing left, so between cycles a call either
            // sweeps or begins marking. After beginCycle, control falls through to the first step.
            if (m_gc.sweepStep() == 0) {
                ++m_gcCyclesBegun;
                m_gc.beginCycle();
            }
        }
        if (!m_gc.isMarking()) return false;
        if (m_gc.incrementalStep()) {
            // Judges the pace once two cycles have been begun: 60 calls since the last judgement
            // add a warning, 150 do not, and both counters restart.
            if (m_gcCyclesBegun == 2) {
                m_gcCyclesBegun = 0;
                if (m_gcCalls < 100) ++m_statsWarnings;
                m_gcCalls = 0;
            }
            ++m_statsIncCollects;
        }
        return false;
    }

    ++m_statsFullCollects;
    m_gc.fullCollect();
    if (m_autoMem) adjustLimitsAfterFullCollect();
    return true;
}

// A full collection as collectGarbage runs it past the hard limit, and then one more sweep: what the
// script dropped during the cycle the collection finished with ends up condemned by it, proven
// unreachable, and without the sweep it would stay until the next collection, so that a script that
// never yields would keep twice the garbage. The limits are judged on what is left.
void gmMachine::safePointCollect() {
    // Unlike collectGarbage, this also refuses to run inside another collection, since a destruct
    // callback's script can reach a safe point.
    if (!m_collectionAllowed || m_inCollection) return;
    InCollection inCollection(&m_inCollection);
    if (m_desiredSoft > m_desiredHard) m_desiredSoft = m_desiredHard;
    ++m_gcCalls;
    ++m_statsFullCollects;
    ++m_statsSafePointCollects;
    m_gc.fullCollect();
    while (m_gc.sweepStep() != 0) {
    }
    if (m_autoMem) adjustLimitsAfterFullCollect();
    // Widened before doubling matters little here, but the floor needs 64 bits to hold twice an
    // int. With automatic limits off and a hard limit of 131072, the plain limit is 1179648; if
    // 1000000 bytes survive, the floor of 2000000 wins.
    m_safePointFloor = 2 * static_cast<std::int64_t>(getCurrentMemoryUsage());
    noteSafePointLimit();
}

void gmMachine::adjustLimitsAfterFullCollect() {
    float u = static_cast<float>(getCurrentMemoryUsage());
    float s = static_cast<float>(m_desiredSoft);
    float h = static_cast<float>(m_desiredHard);
    // Live data fits under the soft limit, so only that limit may drop, which starts incremental
    // work earlier. With the defaults and 80000 bytes live, s / h is about 0.9, r about 0.8, and
    // the soft limit falls to about 104857. Below half the hard limit nothing moves; once r is
    // 0.25 or less, a warning is counted instead.
    if (u < s) {
        if (u / h < 0.5f) return;
        float r = s / h - 0.1f;
        if (r > 0.25f) {
            if (h * r > u) m_desiredSoft = gmFloatToInt(h * r);
        } else {
            ++m_statsWarnings;
        }
        return;
    }
    // Live data has reached the soft limit, so the limits are set from it with half as much again
    // to spare. With the defaults and 200000 bytes live, the hard limit becomes 300000 and the
    // soft limit about 270000.
    float g = u * 1.5f;
    float softLimit = std::fmax(g * 0.9f, s);
    float hardLimit = std::fmax(g, h);
    // Keeps the soft limit at roughly nine tenths of the hard one or more, which can lower the
    // hard limit. Soft 100000, hard 1000000 and 120000 live give a soft limit of 162000, and the
    // hard limit comes down to about 180000.
    if (softLimit / hardLimit < 0.9f) hardLimit = softLimit * 1.1111112f;
    m_desiredSoft = gmFloatToInt(softLimit);
    m_desiredHard = gmFloatToInt(hardLimit);
    // Needed in this branch alone, because the one above leaves the hard limit as it was.
    noteSafePointLimit();
}
