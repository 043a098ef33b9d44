/*
 * Keeps the books of cooperative script threads: their growing value stacks, the parameters
 * natives read from them, the machine's lists of threads by state and its lists of waits by value.
 * A thread comes from createThread, has a call laid out on its stack, and moves between lists
 * through switchThreadState until a kill resets it for reuse or deletes it. block() ties a thread
 * to values by records that hang both on the thread and on a per-value list, and signal() reaches
 * the waiters through that list. A thread's state tells which list holds it, so list, counter and
 * state must change together.
 */
#include "script/thread.h"

#include <cstring>

#include "script/machine.h"

gmThread::gmThread(gmMachine* a_machine) : m_machine(a_machine) {
    m_stack = new gmVariable[kInitialStackSize];
    m_size = kInitialStackSize;
}

// Gives back what the thread owns: wait records, frames and stack. It does not leave its state
// list or the id hash, so whoever deletes a thread unlinks it first or clears both afterwards, as
// deleteAllThreads does.
gmThread::~gmThread() {
    m_machine->releaseThreadBlocks(this);
    releaseFrames();
    delete[] m_stack;
}

void gmThread::releaseFrames() {
    while (m_frame) {
        gmStackFrame* prev = m_frame->m_prev;
        m_machine->freeFrame(m_frame);
        m_frame = prev;
    }
}

// Blanks the thread under a new id but keeps the stack array at the size it has grown to. Old
// slots are not cleared; with m_top at 0, trace no longer reads them. State, pending kill and the
// list and hash links are left to the caller.
void gmThread::reset(int a_id) {
    if (m_blocks) m_machine->releaseThreadBlocks(this);
    if (m_frame) releaseFrames();
    m_id = a_id;
    m_top = 0;
    m_base = 0;
    m_instruction = nullptr;
    m_timeStamp = 0;
    m_startTime = 0;
    m_numParameters = 0;
}

// Doubles a trial size until top + 6 + n is below it, and allocates only then, so a refusal
// changes nothing. With m_top 30 and a_n 1, 37 does not fit in 32 but does in 64. The limit test
// sits before the doubling: 8192 may still become 16384, while 16384 is refused.
bool gmThread::growStackSlow(int a_n) {
    if (a_n < 0) a_n = 0;
    int size = m_size;
    while (!(m_top + 6 + a_n < size)) {
        if (size > 9600) return false;
        size *= 2;
    }
    if (size == m_size) return true;
    auto* stack = new gmVariable[size];
    // Slots from the top up are not carried over. Once the old array is deleted, pointers and
    // references into it are dead, so m_stack has to be read again after any growth.
    std::memcpy(static_cast<void*>(stack), m_stack, sizeof(gmVariable) * static_cast<std::size_t>(m_top));
    delete[] m_stack;
    m_stack = stack;
    m_size = size;
    return true;
}

// A slot above the top may hold a stale value, and marking it would keep a dead object alive.
// Frames hold no objects and need no visit, but the wait records do: a record may be the last
// holder of the object its thread waits on.
void gmThread::trace(gmGarbageCollector* a_gc) {
    for (int i = 0; i < m_top; ++i) {
        if (m_stack[i].isReference()) a_gc->markObject(m_stack[i].getObject());
    }
    for (gmBlock* block = m_blocks; block; block = block->m_nextInThread) {
        if (block->m_value.isReference()) a_gc->markObject(block->m_value.getObject());
    }
}

// ---- Parameters and results.

const gmVariable& gmThread::paramVar(int a_index) const {
    // One shared null stands in for an index outside the parameters passed, so the typed readers
    // below need no range check of their own. Otherwise the result refers to the live stack slot
    // and is good only until the stack grows.
    static const gmVariable s_null;
    if (a_index < 0 || a_index >= m_numParameters) return s_null;
    return m_stack[m_base + a_index];
}

// Nothing is converted: a float parameter gives the default here, just as an int gives it in
// paramFloat. paramFloatOrInt is the reader that takes both.
int gmThread::paramInt(int a_index, int a_default) const {
    const gmVariable& v = paramVar(a_index);
    return v.isInt() ? v.getInt() : a_default;
}

float gmThread::paramFloat(int a_index, float a_default) const {
    const gmVariable& v = paramVar(a_index);
    return v.isFloat() ? v.getFloat() : a_default;
}

float gmThread::paramFloatOrInt(int a_index, float a_default) const {
    const gmVariable& v = paramVar(a_index);
    if (v.isFloat()) return v.getFloat();
    if (v.isInt()) return static_cast<float>(v.getInt());
    return a_default;
}

const char* gmThread::paramString(int a_index, const char* a_default) const {
    const gmVariable& v = paramVar(a_index);
    return v.isString() ? v.getStringObject()->getString() : a_default;
}

gmTableObject* gmThread::paramTable(int a_index) const {
    return paramVar(a_index).getTableObject();
}

gmFunctionObject* gmThread::paramFunction(int a_index) const {
    return paramVar(a_index).getFunctionObject();
}

void gmThread::pushCall(const gmVariable& a_this, const gmVariable& a_function, const gmVariable* a_args,
                        int a_count) {
    // One room test replaces a test per push. With m_top 20 and 10 arguments in 32 slots the call
    // fits exactly and is written directly; with 11 it goes through push, which can grow the
    // stack.
    if (m_top + 2 + a_count > m_size) {
        push(a_this);
        push(a_function);
        for (int i = 0; i < a_count; ++i) push(a_args[i]);
        return;
    }
    gmVariable* slot = m_stack + m_top;
    slot[0] = a_this;
    slot[1] = a_function;
    for (int i = 0; i < a_count; ++i) slot[2 + i] = a_args[i];
    m_top += 2 + a_count;
}

void gmThread::pushNewString(const char* a_text, int a_length) {
    push(gmVariable(m_machine->allocStringObject(a_text, a_length)));
}

// Once pushed, the table is marked by trace for as long as it stays below the top. The pointer is
// returned even if push dropped the value at the largest stack size.
gmTableObject* gmThread::pushNewTable() {
    gmTableObject* table = m_machine->allocTableObject();
    push(gmVariable(table));
    return table;
}

void gmThread::pushUser(gmUserObject* a_user) {
    gmVariable value;
    value.setUser(a_user);
    push(value);
}

// ---- The machine's side of threads.

void gmMachine::traceThreads(gmGarbageCollector* a_gc) {
    // The killed list is left out: its threads went through reset, so they have no live slots and
    // no wait records.
    for (const ThreadList* list : {&m_runningThreads, &m_blockedThreads, &m_sleepingThreads}) {
        for (gmThread* thread = list->m_first; thread; thread = thread->m_next) thread->trace(a_gc);
    }
}

void gmMachine::deleteAllThreads() {
    for (ThreadList* list : {&m_runningThreads, &m_blockedThreads, &m_sleepingThreads, &m_killedThreads}) {
        for (gmThread* thread = list->m_first; thread;) {
            gmThread* next = thread->m_next;
            delete thread;
            thread = next;
        }
        *list = ThreadList{};
    }
    m_numKilledThreads = 0;
    // The deleted threads did not leave the hash one by one, so its chains are emptied as a whole.
    // With the last id back at 0, the next thread gets id 1.
    for (auto& chain : m_threadHash) chain = nullptr;
    m_lastThreadId = 0;
}

// Takes the thread's records off one at a time, unlinking each from the list of its value as well.
// A value's list exists only while it has records, so the one that loses its last record leaves
// its hash chain and is freed too.
void gmMachine::releaseThreadBlocks(gmThread* a_thread) {
    while (gmBlock* block = a_thread->m_blocks) {
        a_thread->m_blocks = block->m_nextInThread;
        gmBlockList* list = block->m_list;
        if (block->m_prevInList) {
            block->m_prevInList->m_nextInList = block->m_nextInList;
        } else {
            list->m_records = block->m_nextInList;
        }
        if (block->m_nextInList) block->m_nextInList->m_prevInList = block->m_prevInList;
        if (!list->m_records) {
            const gmVariable& v = list->m_value;
            // Has to choose the chain exactly as findBlockList does, or the list would not be
            // found and would stay linked after it is freed. An int 5 gives bits 5; a reference
            // whose low half is 0x1008 gives 0x402.
            std::uint32_t bits = v.m_type <= GM_FLOAT ? v.low32() : v.low32() >> 2;
            gmBlockList** link = &m_blockLists[bits & (kBlockChains - 1)];
            while (*link && *link != list) link = &(*link)->m_nextInChain;
            if (*link) *link = list->m_nextInChain;
            freeSmall(list);
        }
        freeSmall(block);
    }
}

// ---- Scheduling: every thread is in exactly one state list; live threads are in the id hash.

namespace {

// How many killed threads wait for reuse by createThread; a thread killed when the list is full is
// deleted.
constexpr int kMaxKeptThreads = 16;
// Byte counts for raw storage that block() casts to gmBlock and gmBlockList, so each must stay at
// least as large as its struct.
constexpr int kBlockBytes = 128;
constexpr int kBlockListBytes = 64;

}  // namespace

// Links only; the caller sets the state and raises the counter. The thread must already be out of
// its former list, because both its links are overwritten.
void gmMachine::appendThread(ThreadList* a_list, gmThread* a_thread) {
    a_thread->m_prev = a_list->m_last;
    a_thread->m_next = nullptr;
    if (a_list->m_last) {
        a_list->m_last->m_next = a_thread;
    } else {
        a_list->m_first = a_thread;
    }
    a_list->m_last = a_thread;
}

// Finds the list and counter from m_state, so it has to run before the new state is written.
// Blocked and signalled threads share one list and one count.
void gmMachine::unlinkThread(gmThread* a_thread) {
    ThreadList* list = nullptr;
    switch (a_thread->m_state) {
        case GM_THREAD_RUNNING:
            list = &m_runningThreads, --m_numRunning;
            break;
        case GM_THREAD_SLEEPING:
            list = &m_sleepingThreads, --m_numSleeping;
            break;
        case GM_THREAD_BLOCKED:
        case GM_THREAD_SIGNALLED:
            list = &m_blockedThreads, --m_numBlocked;
            break;
        default:
            list = &m_killedThreads, --m_numKilledThreads;
            break;
    }
    if (a_thread->m_prev) {
        a_thread->m_prev->m_next = a_thread->m_next;
    } else {
        list->m_first = a_thread->m_next;
    }
    if (a_thread->m_next) {
        a_thread->m_next->m_prev = a_thread->m_prev;
    } else {
        list->m_last = a_thread->m_prev;
    }
    a_thread->m_prev = a_thread->m_next = nullptr;
}

gmThread* gmMachine::createThread(int* a_threadId) {
    gmThread* thread = m_killedThreads.m_first;
    if (thread) {
        // The head of the killed list: what unlinkThread does for it, without finding its list.
        m_killedThreads.m_first = thread->m_next;
        if (thread->m_next) {
            thread->m_next->m_prev = nullptr;
        } else {
            m_killedThreads.m_last = nullptr;
        }
        thread->m_next = nullptr;
        --m_numKilledThreads;
    } else {
        thread = new gmThread(this);
    }
    // Ids count up and wrap, skipping those still in use.
    int id = m_lastThreadId;
    // The unsigned step makes the wrap well defined: after 2147483647 the id turns negative and is
    // set to 1. Ids are thus always positive, which leaves 0 free to mean any thread in signal().
    do {
        id = static_cast<int>(static_cast<unsigned>(id) + 1u);
        if (id <= 0) id = 1;
    } while (getThread(id));
    m_lastThreadId = id;
    thread->reset(id);
    thread->m_state = GM_THREAD_RUNNING;
    thread->m_killPending = false;
    thread->m_startTime = m_time;

    // Keeps each hash chain in ascending id order. Ids are positive, so the difference cannot
    // overflow.
    gmThread** link = &m_threadHash[id & (kThreadChains - 1)];
    while (*link && static_cast<int>(static_cast<unsigned>((*link)->m_id) - static_cast<unsigned>(id)) < 0) {
        link = &(*link)->m_nextInHash;
    }
    thread->m_nextInHash = *link;
    *link = thread;

    appendThread(&m_runningThreads, thread);
    ++m_numRunning;
    // The new thread is now the tail of the running list. If the pass has no next thread noted,
    // this one becomes it; otherwise the pass can reach it through the list links.
    if (m_inRunPass && !m_nextThread) m_nextThread = thread;
    if (a_threadId) *a_threadId = id;
    return thread;
}

// False means the call was refused before any thread was made, and neither *a_thread nor *a_status
// is written: native functions, functions without code, and argument counts outside 0 to 24.
// Beyond that point it returns true, and a failure shows only in *a_status.
bool gmMachine::callOnNewThread(const gmVariable& a_this, gmFunctionObject* a_function, const gmVariable* a_args,
                                int a_argCount, gmVariable* a_result, gmThread** a_thread, int* a_status) {
    if (!a_function || a_function->m_cFunction || !a_function->m_runCode || a_argCount < 0 ||
        a_argCount > gmThread::kInitialStackSize - 8)
        return false;
    gmThread* thread = createThread();
    *a_thread = thread;
    // A new thread's stack is empty and holds at least the initial slots.
    // Field by field: host callers often wrote these values' two halves just before, and one wide
    // load of them waits for both stores to drain.
    gmVariable* stack = thread->m_stack;
    stack[0].m_type = a_this.m_type;
    stack[0].m_payload = a_this.m_payload;
    stack[1].setFunction(a_function);
    for (int i = 0; i < a_argCount; ++i) {
        stack[2 + i].m_type = a_args[i].m_type;
        stack[2 + i].m_payload = a_args[i].m_payload;
    }
    thread->m_top = 2 + a_argCount;

    // pushStackFrame's first call of a script function, step by step.
    thread->m_base = 2;
    // Called once this, function, arguments, top and base are in place, so the callback sees a
    // complete call.
    if (m_callback) m_callback(this, MC_THREAD_CREATE, thread);
    if (thread->m_stack[1].m_type != GM_FUNCTION ||
        thread->m_stack[1].getObject() != reinterpret_cast<gmObject*>(a_function)) {
        // The callback changed the call: the general entry takes it from here.
        *a_status = thread->enterCall(a_argCount, nullptr, nullptr, false);
    } else {
        // Parameters that got no argument need slots too. With 3 parameters, 2 locals and 1
        // argument, missing is 2, and room is asked for the 2, the locals and the function's own
        // working stack.
        const int missing = a_function->m_numParams > a_argCount ? a_function->m_numParams - a_argCount : 0;
        if (!thread->growStack(a_function->m_maxStackSize + a_function->m_numLocals + missing)) {
            m_log.logEntry("stack overflow");
            *a_status = GM_CALL_ERROR;
            return true;
        }
        // Read again, since growStack may have replaced the array.
        gmVariable* slots = thread->m_stack;
        // Nulls from the top to the end of the locals. In the case of 3 parameters, 2 locals and 1
        // argument, the top is 3 and slots 3 to 6 are cleared, after which the top becomes 7.
        if (a_argCount <= a_function->m_numParams) {
            for (int i = 0, n = a_function->m_numParamsLocals - a_argCount; i < n; ++i)
                slots[thread->m_top + i].setNull();
        } else {
            // Surplus arguments lie where the locals belong, so the locals are cleared over them.
            // With 2 parameters, 1 local and 4 arguments, slot 4 is nulled and the top drops from
            // 6 to 5, which discards the rest.
            for (int i = 2 + a_function->m_numParams; i < 2 + a_function->m_numParamsLocals; ++i) slots[i].setNull();
        }
        auto* frame = static_cast<gmStackFrame*>(allocFrame());
        frame->m_prev = thread->m_frame;
        frame->m_returnAddress = nullptr;
        frame->m_returnBase = thread->m_base;
        frame->m_dropResult = 0;
        thread->m_frame = frame;
        thread->m_base = 2;
        thread->m_top = 2 + a_function->m_numParamsLocals;
        *a_status = GM_CALL_OK;
    }
    if (*a_status == GM_CALL_OK) *a_status = thread->execute(a_result);
    return true;
}

// Any status other than GM_CALL_OK ends the thread and gives null, sleeping and yielding included.
// The id has been written to a_threadId even then.
gmThread* gmMachine::startThread(const gmVariable& a_this, const gmVariable& a_function, int* a_threadId) {
    gmThread* thread = createThread(a_threadId);
    thread->push(a_this);
    thread->push(a_function);
    if (thread->pushStackFrame(0) == GM_CALL_OK) return thread;
    killThread(thread);
    return nullptr;
}

// Finds live threads only, because a kill takes the thread out of the hash.
gmThread* gmMachine::getThread(int a_threadId) const {
    for (gmThread* thread = m_threadHash[a_threadId & (kThreadChains - 1)]; thread;
         thread = thread->m_nextInHash) {
        if (thread->m_id == a_threadId) return thread;
    }
    return nullptr;
}

void gmMachine::forEachThread(ThreadIterator a_callback, void* a_context) {
    for (ThreadList* list : {&m_runningThreads, &m_blockedThreads, &m_sleepingThreads}) {
        for (gmThread* thread = list->m_first; thread;) {
            // Read before the callback, which may kill or switch the thread it is given. A thread
            // switched to a list visited later is met again there.
            gmThread* next = thread->m_next;
            if (!a_callback(thread, a_context)) return;
            thread = next;
        }
    }
}

// The way threads change lists. The order matters: the run pass's next thread and the wait records
// are dealt with while the old state and links still stand, then the thread is unlinked, and only
// then does it take the new state.
void gmMachine::switchThreadState(gmThread* a_thread, int a_state) {
    if (a_thread->m_state == a_state) return;
    if (a_state == GM_THREAD_KILLED && a_thread->m_busy > 0) {
        // Its own native is still on the C stack: the kill lands once that call returns.
        a_thread->m_killPending = true;
        return;
    }
    if (a_thread->m_state == GM_THREAD_KILLED)
        return;  // a killed thread only comes back through createThread

    int old = a_thread->m_state;
    // Must come before unlinkThread, which clears m_next; the pass then goes on with the thread
    // that followed.
    if (old == GM_THREAD_RUNNING && m_nextThread == a_thread) m_nextThread = a_thread->m_next;
    // Leaving a wait drops all the thread's records, endon ones included.
    if (old == GM_THREAD_BLOCKED || old == GM_THREAD_SIGNALLED) releaseThreadBlocks(a_thread);
    unlinkThread(a_thread);
    a_thread->m_state = a_state;

    switch (a_state) {
        case GM_THREAD_RUNNING:
            appendThread(&m_runningThreads, a_thread);
            ++m_numRunning;
            break;
        case GM_THREAD_SLEEPING: {
            // The list is sorted by wake time, so the time stamp must be set before the switch.
            // Equal stamps keep their order of arrival: 200 put into 100, 200, 300 lands just
            // before 300.
            gmThread* after = m_sleepingThreads.m_first;
            while (after && after->m_timeStamp <= a_thread->m_timeStamp) after = after->m_next;
            if (!after) {
                appendThread(&m_sleepingThreads, a_thread);
            } else {
                a_thread->m_next = after;
                a_thread->m_prev = after->m_prev;
                if (after->m_prev) {
                    after->m_prev->m_next = a_thread;
                } else {
                    m_sleepingThreads.m_first = a_thread;
                }
                after->m_prev = a_thread;
            }
            ++m_numSleeping;
            break;
        }
        case GM_THREAD_BLOCKED:
        case GM_THREAD_SIGNALLED:
            a_thread->m_next = m_blockedThreads.m_first;
            if (m_blockedThreads.m_first) {
                m_blockedThreads.m_first->m_prev = a_thread;
            } else {
                m_blockedThreads.m_last = a_thread;
            }
            m_blockedThreads.m_first = a_thread;
            ++m_numBlocked;
            break;
        default: {  // killed
            // The thread is already off its state list here, but its stack, frames and id are
            // intact and getThread still finds it.
            if (m_callback) m_callback(this, MC_THREAD_DESTROY, a_thread);
            // Has to precede reset, which sets the id to 0 and with it loses the way to this
            // chain.
            gmThread** link = &m_threadHash[a_thread->m_id & (kThreadChains - 1)];
            while (*link && *link != a_thread) link = &(*link)->m_nextInHash;
            if (*link) *link = a_thread->m_nextInHash;
            a_thread->m_nextInHash = nullptr;
            a_thread->reset(0);
            a_thread->m_state = GM_THREAD_KILLED;
            a_thread->m_killPending = false;
            // The pointer may be dead once a kill returns, depending on how many threads are kept.
            // A kept one goes to the head, so createThread takes the most recently killed first.
            if (m_numKilledThreads < kMaxKeptThreads) {
                a_thread->m_next = m_killedThreads.m_first;
                if (m_killedThreads.m_first) {
                    m_killedThreads.m_first->m_prev = a_thread;
                } else {
                    m_killedThreads.m_last = a_thread;
                }
                m_killedThreads.m_first = a_thread;
                ++m_numKilledThreads;
            } else {
                delete a_thread;
            }
            break;
        }
    }
}

// ---- Waiting on values.

gmBlockList** gmMachine::findBlockList(const gmVariable& a_value, bool* a_found) {
    // Returns the link rather than the list, so that a caller can insert in place: when a_found is
    // false it is the spot where a list for this value keeps the chain sorted.
    std::uint32_t bits = a_value.m_type <= GM_FLOAT ? a_value.low32() : a_value.low32() >> 2;
    gmBlockList** link = &m_blockLists[bits & (kBlockChains - 1)];
    // Sorted by type id, then by the low 32 bits taken as signed.
    while (*link) {
        const gmVariable& v = (*link)->m_value;
        if (gmSameKey(v, a_value)) {
            *a_found = true;
            return link;
        }
        if (v.m_type > a_value.m_type ||
            (v.m_type == a_value.m_type && static_cast<int>(v.low32()) > static_cast<int>(a_value.low32()))) {
            break;
        }
        link = &(*link)->m_nextInChain;
    }
    *a_found = false;
    return link;
}

// Returns -1 when every value got a record, -2 at a null value and -3 for a value the thread
// already has a record for. It writes records only; the thread's state is not switched to blocked
// here.
int gmMachine::block(gmThread* a_thread, int a_count, const gmVariable* a_values, bool a_endon) {
    for (int i = 0; i < a_count; ++i) {
        const gmVariable& value = a_values[i];
        if (value.isNull()) return -2;
        for (gmBlock* record = a_thread->m_blocks; record; record = record->m_nextInThread) {
            // This also catches a repeat within one call: for the values 7, 7 the second finds the
            // record just made for the first. The return follows the kill at once because the
            // thread may be deleted by then.
            if (gmSameKey(record->m_value, value)) {
                m_log.logEntry("block or endon already set for thread");
                killThread(a_thread);
                return -3;
            }
        }
        bool found = false;
        gmBlockList** link = findBlockList(value, &found);
        gmBlockList* list = *link;
        if (!found) {
            list = static_cast<gmBlockList*>(allocSmall(kBlockListBytes));
            list->m_value = value;
            list->m_records = nullptr;
            list->m_nextInChain = *link;
            *link = list;
        }
        auto* record = static_cast<gmBlock*>(allocSmall(kBlockBytes));
        record->m_prevInList = nullptr;
        record->m_nextInList = list->m_records;
        if (list->m_records) list->m_records->m_prevInList = record;
        list->m_records = record;
        record->m_signalled = 0;
        record->m_signaller = 0;
        record->m_value = value;
        record->m_thread = a_thread;
        record->m_nextInThread = a_thread->m_blocks;
        a_thread->m_blocks = record;
        record->m_endon = a_endon ? 1 : 0;
        record->m_list = list;
    }
    return -1;
}

// Returns true if some waiter matched. A thread id of 0 addresses all waiters, any other only that
// thread.
bool gmMachine::signal(const gmVariable& a_value, int a_threadId, int a_signallingThreadId) {
    bool found = false;
    gmBlockList** link = findBlockList(a_value, &found);
    if (!found) return false;
    gmBlockList* list = *link;
    // Killing a waiter may free its records and, when it was the last, the list itself: walk a
    // snapshot of the waiting threads instead of the live records.
    gmThread* waiters[64];
    std::vector<gmThread*> overflow;
    int count = 0;
    for (gmBlock* record = list->m_records; record; record = record->m_nextInList) {
        if (a_threadId && record->m_thread->m_id != a_threadId) continue;
        if (count < 64) {
            waiters[count] = record->m_thread;
        } else {
            overflow.push_back(record->m_thread);
        }
        ++count;
        // block() refuses a second record for the same value, so a thread has at most one here and
        // the search can stop.
        if (a_threadId) break;
    }
    for (int i = 0; i < count; ++i) {
        // With 70 waiters, the first 64 are in the array and number 64 is overflow[0].
        gmThread* thread = i < 64 ? waiters[i] : overflow[static_cast<std::size_t>(i - 64)];
        // The thread's record for this value, if it still waits on it.
        gmBlock* record = thread->m_blocks;
        while (record && !gmSameKey(record->m_value, a_value)) record = record->m_nextInThread;
        if (!record) continue;
        if (record->m_endon) {
            // Written before the kill, which may free the record. An endon record takes effect
            // whatever the thread is doing, since a thread can hold one while running or asleep.
            record->m_signalled = 1;
            record->m_signaller = a_signallingThreadId;
            killThread(thread);
        } else if (thread->m_state != GM_THREAD_SIGNALLED) {
            // Reached only if the thread is not yet signalled, so the first of several signals is
            // the one that stays recorded.
            record->m_signalled = 1;
            record->m_signaller = a_signallingThreadId;
            if (thread->m_state == GM_THREAD_BLOCKED) {
                // Set directly, because switchThreadState would release the records and the marks
                // just written. The blocked count still holds, as it covers signalled threads.
                thread->m_state = GM_THREAD_SIGNALLED;  // stays in the blocked list
            }
        }
    }
    return count > 0;
}
