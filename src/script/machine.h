// The script machine: owns every script object and allocator, the interned strings, the type
// table, the globals, the threads with their wait structures, the collector and the message log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/collector.h"
#include "script/compile.h"
#include "script/function_object.h"
#include "script/log.h"
#include "script/mem_chain.h"
#include "script/page_source.h"
#include "script/small_allocator.h"
#include "script/string_object.h"
#include "script/table.h"
#include "script/type_record.h"
#include "script/user_object.h"
#include "script/value.h"

class gmThread;
struct gmBlockList;

enum gmMachineCommand : int {
    MC_COLLECT_GARBAGE = 0,   // the collector starts marking the roots
    MC_THREAD_EXCEPTION = 1,  // a runtime error has been written to the log
    MC_THREAD_CREATE = 2,     // a thread makes its first call
    MC_THREAD_DESTROY = 3,    // a thread is killed, before it is reset
};

using gmMachineCallback = bool (*)(gmMachine* a_machine, int a_command, gmThread* a_thread);
using gmPrintCallback = void (*)(gmMachine* a_machine, const char* a_text);

// A native getdot of the table type whose answers, whenever they are neither null nor a string,
// are plain reads the interpreter can make in place: the member itself, except when the table's
// behaviour (the table held under the first of the two keys that holds one) is another table and
// the member is not a function, or is a script function or a function of the deferring native;
// then the behaviour's member wins when it is not null, and always over such a function. The keys
// are permanent strings. Every other answer is left to the callback.
struct gmDelegatedRead {
    gmOperatorFunction m_getdot = nullptr;
    gmVariable m_behaviorKeys[2];
    gmNativeFunction m_deferring = nullptr;
};

// The host a machine runs in, for host callbacks that get nothing but the machine. The machine
// neither owns nor uses it.
class gmHost {
public:
    virtual ~gmHost() = default;
};

class gmMachine {
public:
    static void defaultPrint(gmMachine* a_machine, const char* a_text);

    static constexpr int kDefaultHardLimit = 131072;
    static constexpr int kDefaultSoftLimit = 117964;

    gmMachine();
    ~gmMachine();
    gmMachine(const gmMachine&) = delete;
    gmMachine& operator=(const gmMachine&) = delete;

    // Destructs every object, empties strings, threads, types and pools, and restores the defaults.
    // Afterwards the machine holds no types and no globals: it is fit only for destruction.
    void reset();

    // Objects.
    gmStringObject* allocStringObject(const char* a_text, int a_length = -1);
    gmStringObject* allocPermanentString(const char* a_text, int a_length = -1);
    int getNumStringChains() const { return static_cast<int>(m_strings.size()); }
    gmTableObject* allocTableObject();
    gmUserObject* allocUserObject(void* a_user, int a_userType);
    gmFunctionObject* allocFunctionObject(gmNativeFunction a_function = nullptr);
    void freeObject(gmObject* a_object);

    // Type table.
    int createUserType(const char* a_name);
    int getTypeId(const char* a_name) const;
    const char* getTypeName(int a_typeId) const;
    int getNumTypes() const { return static_cast<int>(m_types.size()); }
    gmTypeRecord& getType(int a_typeId) { return m_types[a_typeId]; }
    const gmTypeRecord& getType(int a_typeId) const { return m_types[a_typeId]; }
    gmOperatorFunction getTypeNativeOperator(int a_typeId, int a_operator) const {
        return m_types[a_typeId].m_nativeOperators[a_operator];
    }
    gmFunctionObject* getTypeOperator(int a_typeId, int a_operator) const {
        return m_types[a_typeId].m_operators[a_operator];
    }
    gmTableObject* getTypeMethods(int a_typeId) const { return m_types[a_typeId].m_variables; }
    // True while the int (or table) type still has its built-in native callback for the operator:
    // the interpreter then does that callback's work in place.
    bool hasBuiltinIntOperator(int a_operator) const { return (m_builtinInt >> a_operator) & 1u; }
    bool hasBuiltinTableOperator(int a_operator) const { return (m_builtinTable >> a_operator) & 1u; }

    // Registration.
    void registerLibrary(const gmFunctionEntry* a_entries, int a_count, const char* a_name = nullptr,
                         bool a_forceNew = false);
    void registerTypeLibrary(int a_typeId, const gmFunctionEntry* a_entries, int a_count);
    bool registerTypeOperator(int a_typeId, int a_operator, gmFunctionObject* a_function,
                              gmOperatorFunction a_native);
    void registerTypeVariable(int a_typeId, const char* a_name, const gmVariable& a_value);
    void setUserTypeCallbacks(int a_typeId, gmGCTraceCallback a_trace, gmGCDestructCallback a_destruct,
                              gmAsStringCallback a_asString);

    gmTableObject* getGlobals() const { return m_global; }

    // Host-owned set: roots the host keeps alive across frames.
    void addHostOwnedObject(gmObject* a_object);
    void removeHostOwnedObject(gmObject* a_object);
    bool isHostOwnedObject(const gmObject* a_object) const;

    // Collector and memory.
    bool collectGarbage(bool a_forceFullCollect = false);
    bool isCollecting() const { return m_gc.isMarking(); }
    void setCollectionAllowed(bool a_allowed) { m_collectionAllowed = a_allowed; }
    bool isCollectionAllowed() const { return m_collectionAllowed; }
    int getCurrentMemoryUsage() const { return m_objectBytes + m_smallAllocator.getMemoryUsed(); }
    int getObjectBytes() const { return m_objectBytes; }
    int getDesiredMemoryUsageHard() const { return m_desiredHard; }
    int getDesiredMemoryUsageSoft() const { return m_desiredSoft; }
    void setDesiredMemoryUsageHard(int a_bytes) {
        m_desiredHard = a_bytes;
        noteSafePointLimit();
    }
    void setDesiredMemoryUsageSoft(int a_bytes) { m_desiredSoft = a_bytes; }
    bool getDesiredMemoryUsageAuto() const { return m_autoMem; }
    void setDesiredMemoryUsageAuto(bool a_on) { m_autoMem = a_on; }
    int getStatsGCNumFullCollects() const { return m_statsFullCollects; }
    int getStatsGCNumIncCollects() const { return m_statsIncCollects; }
    int getStatsGCNumWarnings() const { return m_statsWarnings; }
    int getStatsGCNumSafePointCollects() const { return m_statsSafePointCollects; }
    // Safe points: a thread that runs on without yielding lets the collector in at its back edges
    // and calls, once memory has run past the hard limit by a clear margin and collection is
    // allowed. Scripts that yield before that see only the collections between steps.
    bool needsSafePointCollect() const {
        return getCurrentMemoryUsage() > m_safePointLimit && m_collectionAllowed && !m_inCollection;
    }
    void safePointCollect();
    gmGarbageCollector& getGC() { return m_gc; }
    const gmGarbageCollector& getGC() const { return m_gc; }
    // Greys an object whose reference a mutator is about to drop, while a cycle is marking.
    void writeBarrier(gmObject* a_object) { m_gc.barrier(a_object); }
    void writeBarrier(const gmVariable& a_value) {
        if (a_value.isReference()) m_gc.barrier(a_value.getObject());
    }

    gmSmallAllocator& getSmallAllocator() { return m_smallAllocator; }
    void* allocSmall(int a_size) { return m_smallAllocator.alloc(a_size); }
    void freeSmall(void* a_memory) { m_smallAllocator.free(a_memory); }

    // The host's callbacks, set right after construction and kept for the machine's life.
    gmMachineCallback getCallback() const { return m_callback; }
    void setCallback(gmMachineCallback a_callback) { m_callback = a_callback; }
    gmPrintCallback getPrintCallback() const { return m_printCallback; }
    void setPrintCallback(gmPrintCallback a_callback) { m_printCallback = a_callback; }
    // Called after every change of a watched table and when one is destroyed; null for none.
    gmTableWatchFunction getTableWatchHook() const { return m_tableWatch; }
    void setTableWatchHook(gmTableWatchFunction a_hook) { m_tableWatch = a_hook; }
    // While the hook runs for a change: the key written and the table's stamp before the write,
    // so a watcher can tell a write it never read from one it did. A null key while a destruction
    // is reported.
    struct TableChange {
        gmVariable key;
        std::uint64_t previousStamp = 0;
    };
    const TableChange& reportedTableChange() const { return m_reportedChange; }
    void reportTableChange(gmTableObject* a_table, const gmVariable& a_key, std::uint64_t a_previousStamp,
                           bool a_destroyed) {
        // A hook that writes a watched table reports that change inside this one.
        const TableChange outer = m_reportedChange;
        m_reportedChange.key = a_key;
        m_reportedChange.previousStamp = a_previousStamp;
        if (m_tableWatch) m_tableWatch(this, a_table, a_destroyed);
        m_reportedChange = outer;
    }
    gmHost* getHost() const { return m_host; }
    void setHost(gmHost* a_host) { m_host = a_host; }

    // Table change stamps count from 1 for each machine; only tables of one machine are compared.
    std::uint64_t takeTableStamp() { return m_nextTableStamp++; }
    std::uint64_t peekTableStamp() const { return m_nextTableStamp; }

    // String keys whose every change in any table is counted: a host that has read those members
    // of many tables can tell from an unmoved count that none of them changed since. A key once
    // counted stays counted; false when the key is not a string or no room is left.
    static constexpr int kCountedKeys = 16;
    bool countKeyChanges(const gmVariable& a_key) {
        if (!a_key.isString()) return false;
        for (int i = 0; i < m_countedKeyCount; ++i) {
            if (m_countedKeys[i] == a_key.m_payload) return true;
        }
        if (m_countedKeyCount == kCountedKeys) return false;
        m_countedKeys[m_countedKeyCount++] = a_key.m_payload;
        m_countedKeyBits |= countedKeyBit(a_key.m_payload);
        return true;
    }
    std::uint64_t countedKeyChanges() const { return m_countedKeyChanges; }

    // Tables marked as logged (gmTableObject::setChangeLogged) are listed here after every change,
    // and when they are destroyed: a host that keeps what it read of many tables finds what to
    // read again without asking each one. An entry may repeat and may name a table gone since, so
    // entries are only ever compared, never read through. Past kTableChangeLogLimit entries the
    // log keeps no more and says it overflowed: everything marked may have changed.
    static constexpr size_t kTableChangeLogLimit = 1u << 16;
    const std::vector<gmTableObject*>& tableChangeLog() const { return m_tableChangeLog; }
    bool tableChangeLogOverflowed() const { return m_tableChangeLogOverflowed; }
    void clearTableChangeLog() {
        m_tableChangeLog.clear();
        m_tableChangeLogOverflowed = false;
    }
    void logTableChange(gmTableObject* a_table) {
        if (m_tableChangeLog.size() < kTableChangeLogLimit) {
            m_tableChangeLog.push_back(a_table);
        } else {
            m_tableChangeLogOverflowed = true;
        }
    }
    // A member of some table changed under a_key.
    void noteKeyChange(const gmVariable& a_key) {
        if (a_key.m_type != GM_STRING || !(m_countedKeyBits & countedKeyBit(a_key.m_payload))) return;
        for (int i = 0; i < m_countedKeyCount; ++i) {
            if (m_countedKeys[i] == a_key.m_payload) {
                ++m_countedKeyChanges;
                return;
            }
        }
    }

    // The parse tree and generator this machine's compiles use, one compile at a time.
    gmCompiler& getCompiler() { return m_compiler; }
    // The system library's gmState type.
    int getStateTypeId() const { return m_stateTypeId; }
    void setStateTypeId(int a_typeId) { m_stateTypeId = a_typeId; }
    // A scratch text for natives that build a result before pushing it; empty on every call.
    std::string& scratchText() {
        m_scratchText.clear();
        return m_scratchText;
    }

    gmLog& getLog() { return m_log; }
    int getTime() const { return m_time; }
    bool getDebugMode() const { return m_debug; }
    void setDebugMode(bool a_debug) { m_debug = a_debug; }

    // Frame records of every thread's call frames.
    void* allocFrame() { return m_framePool.alloc(); }
    void freeFrame(void* a_frame) { m_framePool.free(a_frame); }

    // Running scripts.
    // Advances the machine time, wakes and resumes threads, runs every runnable thread once,
    // then paces the collector. Returns the number of threads alive.
    int execute(unsigned a_deltaMs);
    // Compiles and starts a text on a new thread; returns the number of compile errors.
    int executeString(const char* a_text, int* a_threadId = nullptr, bool a_now = true,
                      const char* a_filename = nullptr, const gmVariable* a_this = nullptr);

    // Threads.
    gmThread* createThread(int* a_threadId = nullptr);
    gmThread* startThread(const gmVariable& a_this, const gmVariable& a_function, int* a_threadId = nullptr);
    // A script function called on a new thread and run at once: createThread, this, the function
    // and the arguments pushed, pushStackFrame and, when that answers GM_CALL_OK, gmThread::execute,
    // in one go. False, with nothing done, unless a_function is a script function whose arguments
    // fit a new thread's stack; else *a_status is pushStackFrame's failure or execute's state.
    bool callOnNewThread(const gmVariable& a_this, gmFunctionObject* a_function, const gmVariable* a_args,
                         int a_argCount, gmVariable* a_result, gmThread** a_thread, int* a_status);
    gmThread* getThread(int a_threadId) const;
    using ThreadIterator = bool (*)(gmThread* a_thread, void* a_context);
    void forEachThread(ThreadIterator a_callback, void* a_context);
    void switchThreadState(gmThread* a_thread, int a_state);
    void killThread(gmThread* a_thread) { switchThreadState(a_thread, 3); }
    bool signal(const gmVariable& a_value, int a_threadId, int a_signallingThreadId);
    // -1 the thread now waits (or ends on the values), -2 a value is null, -3 already waited on.
    int block(gmThread* a_thread, int a_count, const gmVariable* a_values, bool a_endon = false);
    int getNumThreads() const { return m_numRunning + m_numBlocked + m_numSleeping; }
    // How deep threads may run inside natives of other threads before the innermost one fails:
    // each level costs native stack, and scripts could otherwise recurse the program to death.
    static constexpr int kMaxExecuteNesting = 64;

    // Writes the line report of a thread's current position (the first entry of an error report).
    void writeCallStackLine(gmThread* a_thread);
    // The compiled source with this id, when the debug flag kept it.
    const char* getSourceText(std::uint32_t a_sourceId, const char** a_name = nullptr) const;
    std::uint32_t addSource(const char* a_text, const char* a_name);
    int getNumSources() const { return static_cast<int>(m_sources.size()); }

    // The collector's root marker.
    static void markRoots(gmMachine* a_machine, gmGarbageCollector* a_gc, int a_budget);

    // The table getdot read in place (see gmDelegatedRead); it applies only while the table type's
    // native getdot is the one named in it.
    void setDelegatedRead(const gmDelegatedRead& a_read) {
        m_delegatedRead = a_read;
        ++m_memberRulesEpoch;
    }
    const gmDelegatedRead& getDelegatedRead() const { return m_delegatedRead; }

    // Whether functions set up from now on run fused instruction sequences (see run_code.h); on by
    // default. Off gives the plain instructions, which the fused ones must match in every respect.
    bool getCodeFusion() const { return m_codeFusion; }
    void setCodeFusion(bool a_on) { m_codeFusion = a_on; }

private:
    friend class gmStringObject;
    friend class gmTableObject;
    friend class gmFunctionObject;
    friend class gmUserObject;
    friend class gmThread;

    struct ThreadList {
        gmThread* m_first = nullptr;
        gmThread* m_last = nullptr;
    };
    struct StringCacheEntry {
        const char* m_text = nullptr;
        gmStringObject* m_string = nullptr;
    };
    struct HostOwnedNode {
        HostOwnedNode* m_next;
        gmObject* m_object;
    };

    // The fewest string chains; they double past two strings per chain and halve below one per
    // eight, so a chain stays a few strings long at any number of strings.
    static constexpr int kStringChains = 8192;
    static constexpr int kStringCacheSize = 4096;
    static constexpr int kThreadChains = 128;
    static constexpr int kBlockChains = 64;
    static constexpr int kHostOwnedChains = 1024;
    static constexpr std::int64_t kSafePointMargin = 1 << 20;

    void createBuiltInTypes();
    void noteBuiltinOperators(int a_typeId);
    void initStrings();
    void unlinkString(gmStringObject* a_string);
    void growStrings();
    void shrinkStrings();
    void takeCacheEntry(int a_slot, const char* a_text, gmStringObject* a_string);
    void releaseHostOwned();
    void traceThreads(gmGarbageCollector* a_gc);
    void deleteAllThreads();
    void releaseThreadBlocks(gmThread* a_thread);
    void unlinkThread(gmThread* a_thread);
    void appendThread(ThreadList* a_list, gmThread* a_thread);
    gmBlockList** findBlockList(const gmVariable& a_value, bool* a_found);
    void adjustLimitsAfterFullCollect();
    // Hard limit plus the larger of itself and a megabyte, or twice what the last safe-point
    // collection kept, whichever is more: live data that outgrows the limits does not make every
    // back edge collect.
    // Kept in m_safePointLimit, which every change of the hard limit or the floor renews, so that
    // the test at back edges is one comparison.
    void noteSafePointLimit() {
        std::int64_t hard = m_desiredHard;
        std::int64_t limit = hard + (hard > kSafePointMargin ? hard : kSafePointMargin);
        m_safePointLimit = limit > m_safePointFloor ? limit : m_safePointFloor;
    }

    // 1. threads and their id hash
    ThreadList m_runningThreads, m_blockedThreads, m_sleepingThreads, m_killedThreads;
    int m_numKilledThreads = 0;
    int m_numRunning = 0, m_numBlocked = 0, m_numSleeping = 0;
    gmThread* m_nextThread = nullptr;  // the run pass's next thread
    bool m_inRunPass = false;
    int m_executeDepth = 0;  // threads run from inside natives of other threads
    gmThread* m_threadHash[kThreadChains] = {};
    int m_lastThreadId = 0;
    // 2. pools and the small-block allocator, over the pages they carve
    gmPageSource m_pages;
    gmObjectPool m_stringPool, m_tablePool, m_functionPool, m_userPool, m_framePool;
    gmSmallAllocator m_smallAllocator;
    // 3. object bytes (the small allocator counts its own)
    int m_objectBytes = 0;
    // 4. interned strings
    std::vector<gmStringObject*> m_strings;  // a power of two of sorted chains
    int m_numStrings = 0;
    StringCacheEntry m_stringCache[kStringCacheSize];
    // 5. type table
    std::vector<gmTypeRecord> m_types;
    std::uint32_t m_builtinInt = 0;  // one bit per operator, see hasBuiltinIntOperator
    std::uint32_t m_builtinTable = 0;
    // 6. block lists
    gmBlockList* m_blockLists[kBlockChains] = {};
    // 7. host-owned set
    HostOwnedNode* m_hostOwned[kHostOwnedChains] = {};
    // 8. log
    gmLog m_log;
    // 9. collector
    gmGarbageCollector m_gc;
    // 10. limits and statistics
    int m_desiredHard = kDefaultHardLimit;
    int m_desiredSoft = kDefaultSoftLimit;
    bool m_autoMem = true;
    bool m_collectionAllowed = true;
    int m_statsFullCollects = 0;
    int m_statsIncCollects = 0;
    int m_statsWarnings = 0;
    int m_gcCalls = 0;
    int m_gcCyclesBegun = 0;
    std::int64_t m_safePointFloor = 0;
    std::int64_t m_safePointLimit = kDefaultHardLimit + kSafePointMargin;
    int m_statsSafePointCollects = 0;
    bool m_inCollection = false;  // a collection is on the C stack (destructs may run scripts)
    // 11. time
    int m_time = 0;
    // 12. globals
    gmTableObject* m_global = nullptr;

    bool m_debug = false;
    struct Source {
        std::uint32_t m_id;
        std::string m_text;
        std::string m_name;
    };
    std::vector<Source> m_sources;  // oldest first

    gmMachineCallback m_callback = nullptr;
    gmPrintCallback m_printCallback = &gmMachine::defaultPrint;
    gmTableWatchFunction m_tableWatch = nullptr;
    TableChange m_reportedChange;
    gmHost* m_host = nullptr;
    std::uint64_t m_nextTableStamp = 1;
    // A filter of one bit per counted key, so most writes are let go after one test.
    static std::uint64_t countedKeyBit(std::uint64_t a_payload) {
        return std::uint64_t{1} << ((a_payload >> 4 ^ a_payload >> 10) & 63);
    }
    std::uint64_t m_countedKeys[kCountedKeys] = {};
    int m_countedKeyCount = 0;
    std::uint64_t m_countedKeyBits = 0;
    std::uint64_t m_countedKeyChanges = 0;
    std::vector<gmTableObject*> m_tableChangeLog;
    bool m_tableChangeLogOverflowed = false;
    gmCompiler m_compiler;
    int m_stateTypeId = -1;
    std::string m_scratchText;
    gmDelegatedRead m_delegatedRead;
    // Moves whenever the rules of a table member read may have changed (the table type's getdot,
    // the delegated read): member reads cached under an older value are not used.
    std::uint32_t m_memberRulesEpoch = 1;
    bool m_codeFusion = true;
};

// Holds collection off for a scope and restores the saved flag afterwards.
class gmCollectionGuard {
public:
    explicit gmCollectionGuard(gmMachine* a_machine)
        : m_machine(a_machine), m_saved(a_machine->isCollectionAllowed()) {
        a_machine->setCollectionAllowed(false);
    }
    ~gmCollectionGuard() { m_machine->setCollectionAllowed(m_saved); }
    gmCollectionGuard(const gmCollectionGuard&) = delete;
    gmCollectionGuard& operator=(const gmCollectionGuard&) = delete;

private:
    gmMachine* m_machine;
    bool m_saved;
};
