// The system library: version and type queries, type extension, collector control, compiling
// text, thread control and states, table helpers, print and format.
//
// A thread's state lives in slot 0 of its stack, below the bottom frame's this. Switching state
// throws the whole call stack away, so it is done only to the calling thread (which the
// interpreter then re-enters through the call-again status) or to a thread none of whose natives
// is running; a thread with a native on the C stack is never reset under it.

#include "script/lib/system_lib.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "script/host_params.h"
#include "script/machine.h"
#include "script/operators.h"
#include "script/thread.h"

namespace {

// The host pointer of a gmState object: previous, current and exit state functions.
struct gmStateRecord {
    gmFunctionObject* m_previous;
    gmFunctionObject* m_current;
    gmFunctionObject* m_exit;
};
static_assert(sizeof(gmStateRecord) == 24);

bool traceState(gmMachine*, gmUserObject* a_object, gmGarbageCollector* a_gc, int, int* a_workDone) {
    if (auto* record = static_cast<gmStateRecord*>(a_object->m_user)) {
        a_gc->markObject(record->m_previous);
        a_gc->markObject(record->m_current);
        a_gc->markObject(record->m_exit);
    }
    *a_workDone += 4;
    return true;
}

void destructState(gmMachine* a_machine, gmUserObject* a_object) {
    if (a_object->m_user) a_machine->freeSmall(a_object->m_user);
    a_object->m_user = nullptr;
}

// ---- Parameters.

// An optional int: the default when absent; any other type given fails, without a message.
bool optionalInt(gmThread* a_thread, int a_index, int a_default, int* a_value) {
    if (a_index >= a_thread->getNumParams()) {
        *a_value = a_default;
        return true;
    }
    const gmVariable& value = a_thread->paramVar(a_index);
    if (!value.isInt()) return false;
    *a_value = value.getInt();
    return true;
}

bool validType(gmMachine* a_machine, int a_typeId) {
    return a_typeId >= 0 && a_typeId < a_machine->getNumTypes();
}

// ---- Text built in the machine's small-block memory, given back on every path out.

class TextBuilder {
public:
    explicit TextBuilder(gmMachine* a_machine) : m_machine(a_machine) {}
    ~TextBuilder() {
        if (m_text) m_machine->freeSmall(m_text);
    }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // False when the text would no longer fit an int length.
    bool append(const char* a_text, std::size_t a_length) {
        m_appended = true;
        std::size_t need = static_cast<std::size_t>(m_length) + a_length + 1;
        if (need > static_cast<std::size_t>(m_capacity)) {
            if (need > static_cast<std::size_t>(INT_MAX - 64)) return false;
            int capacity = static_cast<int>(need) + 64;
            auto* text = static_cast<char*>(m_machine->allocSmall(capacity));
            if (m_length) std::memcpy(text, m_text, static_cast<std::size_t>(m_length));
            if (m_text) m_machine->freeSmall(m_text);
            m_text = text;
            m_capacity = capacity;
        }
        if (a_length) std::memcpy(m_text + m_length, a_text, a_length);
        m_length += static_cast<int>(a_length);
        m_text[m_length] = '\0';
        return true;
    }
    bool append(const char* a_text) { return append(a_text, std::strlen(a_text)); }

    bool appended() const { return m_appended; }
    const char* text() const { return m_text ? m_text : ""; }
    int length() const { return m_length; }

private:
    gmMachine* m_machine;
    char* m_text = nullptr;
    int m_length = 0;
    int m_capacity = 0;
    bool m_appended = false;
};

// ---- Versions, types and type extension.

int scriptGmVersion(gmThread* a_thread) {
    a_thread->pushNewString("1.29");
    return GM_OK;
}

int scriptTypeId(gmThread* a_thread) {
    if (a_thread->getNumParams() > 0) a_thread->pushInt(a_thread->param(0).m_type);
    return GM_OK;
}

int scriptTypeName(gmThread* a_thread) {
    if (a_thread->getNumParams() > 0) {
        a_thread->pushNewString(a_thread->getMachine()->getTypeName(a_thread->param(0).m_type));
    }
    return GM_OK;
}

int scriptTypeRegisterOperator(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 3) || !gmExpectInt(a_thread, 0) || !gmExpectString(a_thread, 1) ||
        !gmExpectFunction(a_thread, 2)) {
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    int type = a_thread->paramInt(0);
    int op = gmOperatorIndex(a_thread->paramString(1));
    // A type id the machine does not have would index past its type table.
    bool installed = op < O_MAXOPERATORS && validType(machine, type) &&
                     machine->registerTypeOperator(type, op, a_thread->paramFunction(2), nullptr);
    a_thread->pushInt(installed ? 1 : 0);
    return GM_OK;
}

int scriptTypeRegisterVariable(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 3) || !gmExpectInt(a_thread, 0) || !gmExpectString(a_thread, 1)) {
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    int type = a_thread->paramInt(0);
    if (validType(machine, type)) {
        machine->registerTypeVariable(type, a_thread->paramString(1), a_thread->param(2));
    }
    return GM_OK;
}

// ---- Collector and memory.

int scriptSysCollectGarbage(gmThread* a_thread) {
    int full = 0;
    if (!optionalInt(a_thread, 0, 0, &full)) return GM_EXCEPTION;
    a_thread->pushInt(a_thread->getMachine()->collectGarbage(full != 0) ? 1 : 0);
    return GM_OK;
}

int scriptSysGetMemoryUsage(gmThread* a_thread) {
    a_thread->pushInt(a_thread->getMachine()->getCurrentMemoryUsage());
    return GM_OK;
}

// The three setters share one check: a single int.
bool expectOneInt(gmThread* a_thread) {
    return gmExpectParams(a_thread, 1) && gmExpectInt(a_thread, 0);
}

int scriptSysSetDesiredMemoryUsageHard(gmThread* a_thread) {
    if (!expectOneInt(a_thread)) return GM_EXCEPTION;
    a_thread->getMachine()->setDesiredMemoryUsageHard(a_thread->paramInt(0));
    return GM_OK;
}

int scriptSysSetDesiredMemoryUsageSoft(gmThread* a_thread) {
    if (!expectOneInt(a_thread)) return GM_EXCEPTION;
    a_thread->getMachine()->setDesiredMemoryUsageSoft(a_thread->paramInt(0));
    return GM_OK;
}

int scriptSysSetDesiredMemoryUsageAuto(gmThread* a_thread) {
    if (!expectOneInt(a_thread)) return GM_EXCEPTION;
    a_thread->getMachine()->setDesiredMemoryUsageAuto(a_thread->paramInt(0) != 0);
    return GM_OK;
}

// The int queries of the machine, one native per query.
template <int (gmMachine::*Query)() const>
int scriptMachineInt(gmThread* a_thread) {
    a_thread->pushInt((a_thread->getMachine()->*Query)());
    return GM_OK;
}

int scriptSysIsGCRunning(gmThread* a_thread) {
    a_thread->pushInt(a_thread->getMachine()->isCollecting() ? 1 : 0);
    return GM_OK;
}

// ---- Compiling text and the globals.

int scriptDoString(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    int now = 1;
    if (!optionalInt(a_thread, 1, 1, &now)) return GM_EXCEPTION;
    gmVariable thisValue = a_thread->paramVar(2);
    int id = 0;
    // The compiler's messages are already in the log; the failure is all this call adds.
    if (a_thread->getMachine()->executeString(a_thread->paramString(0), &id, now != 0, nullptr, &thisValue)) {
        return GM_EXCEPTION;
    }
    a_thread->pushInt(id);
    return GM_OK;
}

int scriptGlobals(gmThread* a_thread) {
    a_thread->pushTable(a_thread->getMachine()->getGlobals());
    return GM_OK;
}

// ---- Threads.

int scriptThreadTime(gmThread* a_thread) {
    // The clock may pass 2^31 ms; the difference is taken modulo 2^32 like every machine time.
    auto now = static_cast<unsigned>(a_thread->getMachine()->getTime());
    a_thread->pushInt(static_cast<int>(now - static_cast<unsigned>(a_thread->getStartTime())));
    return GM_OK;
}

int scriptThreadId(gmThread* a_thread) {
    a_thread->pushInt(a_thread->getId());
    return GM_OK;
}

int scriptThreadAllIds(gmThread* a_thread) {
    struct Context {
        gmMachine* m_machine;
        gmTableObject* m_ids;
    } context{a_thread->getMachine(), a_thread->pushNewTable()};
    context.m_machine->forEachThread(
        [](gmThread* a_each, void* a_context) {
            auto* c = static_cast<Context*>(a_context);
            c->m_ids->set(c->m_machine, c->m_ids->count(), gmVariable::makeInt(a_each->getId()));
            return true;
        },
        &context);
    return GM_OK;
}

int scriptThreadKill(gmThread* a_thread) {
    int id = 0;
    if (!optionalInt(a_thread, 0, 0, &id)) return GM_EXCEPTION;
    if (id == 0 || id == a_thread->getId()) return GM_SYS_KILL;
    gmMachine* machine = a_thread->getMachine();
    // A thread with a native of its own on the C stack dies once that native returns.
    if (gmThread* target = machine->getThread(id)) machine->killThread(target);
    return GM_OK;
}

int scriptThreadKillAll(gmThread* a_thread) {
    int andSelf = 0;
    if (!optionalInt(a_thread, 0, 0, &andSelf)) return GM_EXCEPTION;
    a_thread->getMachine()->forEachThread(
        [](gmThread* a_each, void* a_caller) {
            int state = a_each->getState();
            if (a_each != a_caller &&
                (state == GM_THREAD_RUNNING || state == GM_THREAD_SLEEPING || state == GM_THREAD_BLOCKED)) {
                a_each->getMachine()->killThread(a_each);
            }
            return true;
        },
        a_thread);
    return andSelf ? GM_SYS_KILL : GM_OK;
}

int scriptThread(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectFunction(a_thread, 0)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    int count = a_thread->getNumParams();
    int id = 0;
    gmThread* child = machine->createThread(&id);
    if (!child->growStack(count + 1)) {
        machine->killThread(child);
        gmLogOf(a_thread).logEntry("stack overflow");
        return GM_EXCEPTION;
    }
    child->push(*a_thread->getThis());
    for (int i = 0; i < count; ++i) child->push(a_thread->param(i));
    int status = child->pushStackFrame(count - 1);
    // A call that entered no script frame and left the thread waiting on nothing is over.
    if (status != GM_CALL_OK && status != GM_CALL_SLEEP && status != GM_CALL_BLOCK)
        machine->killThread(child);
    a_thread->pushInt(id);
    return GM_OK;
}

int scriptYield(gmThread*) {
    return GM_SYS_YIELD;
}

int scriptExit(gmThread*) {
    return GM_SYS_KILL;
}

int scriptAssert(gmThread* a_thread) {
    const gmVariable& value = a_thread->paramVar(0);
    if (value.isTrue()) return GM_OK;
    if (a_thread->getNumParams() < 2) {
        gmLogOf(a_thread).logEntry("assert failed");
    } else if (a_thread->param(1).isString()) {
        gmLogOf(a_thread).logEntry("%s", a_thread->paramString(1));
    }
    return GM_EXCEPTION;
}

// Milliseconds of a sleep: ints by 1000, floats by 1000.0 rounded down, anything else none.
std::int64_t sleepMilliseconds(const gmVariable& a_seconds) {
    if (a_seconds.isInt()) return static_cast<std::int64_t>(a_seconds.getInt()) * 1000;
    if (!a_seconds.isFloat()) return 0;
    double ms = std::floor(static_cast<double>(a_seconds.getFloat()) * 1000.0);
    if (std::isnan(ms)) return 0;
    constexpr double kLimit = 1e12;  // far beyond the clock's range either way
    return static_cast<std::int64_t>(std::fmax(-kLimit, std::fmin(ms, kLimit)));
}

int scriptSleep(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    // Wake times compare unsigned: one that wrapped past the end of the clock would land before
    // now and sleep for most of 2^32 ms, so it stops at the clock's ends instead.
    auto now = static_cast<std::int64_t>(static_cast<unsigned>(a_thread->getMachine()->getTime()));
    std::int64_t wake = now + sleepMilliseconds(a_thread->param(0));
    if (wake < 0) wake = 0;
    if (wake > static_cast<std::int64_t>(UINT_MAX)) wake = UINT_MAX;
    a_thread->setTimeStamp(static_cast<unsigned>(wake));
    return GM_SYS_SLEEP;
}

int scriptSignal(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    int id = 0;
    if (!optionalInt(a_thread, 1, 0, &id)) return GM_EXCEPTION;
    // Hitting the caller's own endon kills it only once this native has returned.
    a_thread->getMachine()->signal(a_thread->param(0), id, a_thread->getId());
    return GM_OK;
}

int scriptBlock(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    switch (a_thread->getMachine()->block(a_thread, a_thread->getNumParams(), &a_thread->param(0), false)) {
        case -1:
            return GM_SYS_BLOCK;
        case -2:
            gmLogOf(a_thread).logEntry("cannot block on null");
            return GM_EXCEPTION;
        default:  // already waited on: the machine has logged it and killed the thread
            return GM_EXCEPTION;
    }
}

int scriptEndon(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    // A null ends the list: the values before it stay registered and the thread goes on.
    int result = a_thread->getMachine()->block(a_thread, a_thread->getNumParams(), &a_thread->param(0), true);
    return result == -3 ? GM_EXCEPTION : GM_OK;
}

// ---- States.

gmStateRecord* stateOf(gmThread* a_thread) {
    if (a_thread->getTop() < 1) return nullptr;
    const gmVariable& slot = a_thread->getStack()[0];
    if (slot.m_type != a_thread->getMachine()->getStateTypeId()) return nullptr;
    return static_cast<gmStateRecord*>(slot.getUserObject()->m_user);
}

const gmVariable& innermostThis(gmThread* a_thread) {
    static const gmVariable s_null;
    return a_thread->getBase() >= 2 ? *a_thread->getThis() : s_null;
}

// Runs the exit function of a state at once, on a thread of its own. It leaves the record first,
// so an exit function that switches the same thread again does not run itself once more.
void runExitFunction(gmMachine* a_machine, gmStateRecord* a_record, const gmVariable& a_this) {
    gmFunctionObject* exit = a_record->m_exit;
    if (!exit) return;
    a_machine->writeBarrier(exit);  // it moves from the record to a stack the marker has passed
    a_record->m_exit = nullptr;
    if (gmThread* thread = a_machine->startThread(a_this, gmVariable(exit))) thread->execute();
}

// Makes a_function the current state of a thread whose exit function has run: the old current
// becomes the previous one, or a new state object is made. Returns the state value for slot 0.
gmVariable enterState(gmMachine* a_machine, gmThread* a_target, gmFunctionObject* a_function) {
    gmVariable state;
    if (gmStateRecord* record = stateOf(a_target)) {
        a_machine->writeBarrier(record->m_previous);
        record->m_previous = record->m_current;
        record->m_current = a_function;
        state = a_target->getStack()[0];
    } else {
        auto* fresh = static_cast<gmStateRecord*>(a_machine->allocSmall(sizeof(gmStateRecord)));
        *fresh = gmStateRecord{nullptr, a_function, nullptr};
        state.setUser(a_machine->allocUserObject(fresh, a_machine->getStateTypeId()));
    }
    return state;
}

// Empties a thread's stack, frames and waits for a new bottom call. What the stack held is
// dropped without the interpreter's barriers, so the marker gets it here.
void resetForState(gmMachine* a_machine, gmThread* a_target) {
    if (a_machine->isCollecting()) {
        for (int i = 0; i < a_target->getTop(); ++i) a_machine->writeBarrier(a_target->getStack()[i]);
        for (gmBlock* block = a_target->getBlocks(); block; block = block->m_nextInThread) {
            a_machine->writeBarrier(block->m_value);
        }
    }
    a_target->reset(a_target->getId());
    a_target->setStartTime(a_machine->getTime());
}

int scriptStateSet(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectFunction(a_thread, 0)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    int base = a_thread->getBase();
    int arguments = a_thread->getNumParams() - 1;
    gmVariable thisValue = *a_thread->getThis();
    gmFunctionObject* function = a_thread->paramFunction(0);

    if (gmStateRecord* record = stateOf(a_thread)) runExitFunction(machine, record, thisValue);
    gmVariable state = enterState(machine, a_thread, function);

    // The new stack, [state, this, function, arguments...], is never longer than the call that
    // asked for it, so it is rebuilt in place: no growth, and the arguments only move down.
    resetForState(machine, a_thread);
    gmVariable* stack = a_thread->getStack();
    std::memmove(static_cast<void*>(stack + 3), stack + base + 1,
                 sizeof(gmVariable) * static_cast<std::size_t>(arguments));
    stack[0] = state;
    stack[1] = thisValue;
    stack[2] = gmVariable(function);
    a_thread->setTop(3 + arguments);
    return GM_SYS_STATE;
}

int scriptStateSetOnThread(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 2) || !gmExpectInt(a_thread, 0) || !gmExpectFunction(a_thread, 1)) {
        return GM_EXCEPTION;
    }
    gmMachine* machine = a_thread->getMachine();
    int id = a_thread->paramInt(0);
    if (id == a_thread->getId()) {
        gmLogOf(a_thread).logEntry("use setstate() on own thread");
        return GM_EXCEPTION;
    }
    gmThread* target = machine->getThread(id);
    if (!target) return GM_OK;
    // Its native is on the C stack and still works on the stack a switch would throw away.
    if (target->isBusy()) {
        gmLogOf(a_thread).logEntry("cannot set the state of thread %d while it runs a native", id);
        return GM_EXCEPTION;
    }
    int arguments = a_thread->getNumParams() - 2;
    if (3 + arguments + 6 >= gmThread::kMaxStackSize) {
        gmLogOf(a_thread).logEntry("stack overflow");
        return GM_EXCEPTION;
    }
    gmFunctionObject* function = a_thread->paramFunction(1);

    if (gmStateRecord* record = stateOf(target)) {
        runExitFunction(machine, record, innermostThis(target));
        // The exit function may have killed the target meanwhile.
        target = machine->getThread(id);
        if (!target || target->isBusy()) return GM_OK;
    }
    gmVariable thisValue = innermostThis(target);
    gmVariable state = enterState(machine, target, function);

    resetForState(machine, target);
    target->growStack(3 + arguments);
    target->push(state);
    target->push(thisValue);
    target->push(gmVariable(function));
    for (int i = 0; i < arguments; ++i) target->push(a_thread->param(2 + i));
    int status = target->pushStackFrame(arguments);
    if (status == GM_CALL_OK) {
        machine->switchThreadState(target, GM_THREAD_RUNNING);
    } else if (status != GM_CALL_SLEEP && status != GM_CALL_BLOCK) {
        machine->killThread(target);  // no script frame to run: the state was a native that ended
    }
    return GM_OK;
}

// stateGet and stateGetLast: the thread named by parameter 0, else the caller.
bool stateQueryTarget(gmThread* a_thread, gmThread** a_target) {
    *a_target = a_thread;
    if (a_thread->getNumParams() == 0) return true;
    if (!gmExpectInt(a_thread, 0)) return false;
    *a_target = a_thread->getMachine()->getThread(a_thread->paramInt(0));
    return true;
}

int scriptStateGet(gmThread* a_thread) {
    gmThread* target = nullptr;
    if (!stateQueryTarget(a_thread, &target)) return GM_EXCEPTION;
    gmStateRecord* record = target ? stateOf(target) : nullptr;
    if (record && record->m_current) a_thread->pushFunction(record->m_current);
    return GM_OK;
}

int scriptStateGetLast(gmThread* a_thread) {
    gmThread* target = nullptr;
    if (!stateQueryTarget(a_thread, &target)) return GM_EXCEPTION;
    gmStateRecord* record = target ? stateOf(target) : nullptr;
    if (record && record->m_previous) a_thread->pushFunction(record->m_previous);
    return GM_OK;
}

int scriptStateSetExitFunction(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectFunction(a_thread, 0)) return GM_EXCEPTION;
    if (gmStateRecord* record = stateOf(a_thread)) {
        if (record->m_exit) a_thread->getMachine()->writeBarrier(record->m_exit);
        record->m_exit = a_thread->paramFunction(0);
    }
    return GM_OK;
}

// ---- Tables.

int scriptTableCount(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectTable(a_thread, 0)) return GM_EXCEPTION;
    a_thread->pushInt(a_thread->paramTable(0)->count());
    return GM_OK;
}

int scriptTableDuplicate(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectTable(a_thread, 0)) return GM_EXCEPTION;
    a_thread->pushTable(a_thread->paramTable(0)->duplicate(a_thread->getMachine()));
    return GM_OK;
}

// ---- Printing and formatting.

int scriptPrint(gmThread* a_thread) {
    int count = a_thread->getNumParams();
    if (count == 0) return GM_OK;
    gmMachine* machine = a_thread->getMachine();
    TextBuilder text(machine);
    char buffer[256];
    for (int i = 0; i < count; ++i) {
        if (!text.append(a_thread->param(i).asString(machine, buffer, sizeof buffer)) ||
            !text.append(" ", 1)) {
            break;  // what fits is printed
        }
    }
    if (gmPrintCallback print = machine->getPrintCallback()) print(machine, text.text());
    return GM_OK;
}

char lowerAscii(char a_c) {
    return a_c >= 'A' && a_c <= 'Z' ? static_cast<char>(a_c + 32) : a_c;
}

int scriptFormat(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1) || !gmExpectString(a_thread, 0)) return GM_EXCEPTION;
    gmMachine* machine = a_thread->getMachine();
    TextBuilder text(machine);
    char scratch[1024];
    int next = 1;
    for (const char* p = a_thread->paramString(0); *p; ++p) {
        if (*p != '%') {
            if (!text.append(p, 1)) break;
            continue;
        }
        if (!*++p) break;  // a '%' that ends the format is dropped
        if (*p == '%') {
            if (!text.append("%", 1)) break;
            continue;
        }
        char letter = lowerAscii(*p);
        const gmVariable& value = a_thread->paramVar(next);  // null beyond the parameters
        const char* piece = scratch;
        scratch[0] = '\0';
        switch (letter) {
            case 'b':
            case 'c':
            case 'd':
            case 'u':
            case 'x': {
                if (!value.isInt()) {
                    gmLogOf(a_thread).logEntry("expected int as param %d", next);
                    return GM_EXCEPTION;
                }
                int n = value.getInt();
                if (letter == 'b') {
                    formatIntInBase(scratch, n, 2);
                } else if (letter == 'c') {
                    scratch[0] = static_cast<char>(n);  // a zero code leaves the piece empty
                    scratch[1] = '\0';
                } else {
                    const char* form = letter == 'd' ? "%d" : letter == 'u' ? "%u" : "%x";
                    std::snprintf(scratch, sizeof scratch, form, n);
                }
                break;
            }
            case 'e':
            case 'f':
            case 'g': {
                if (!value.isFloat()) {
                    gmLogOf(a_thread).logEntry("expected float as param %d", next);
                    return GM_EXCEPTION;
                }
                const char* form = letter == 'e' ? "%e" : letter == 'f' ? "%f" : "%g";
                std::snprintf(scratch, sizeof scratch, form, static_cast<double>(value.getFloat()));
                break;
            }
            case 's':
                piece = value.getCString();  // appended directly: no scratch limit on strings
                break;
            default:
                continue;  // an unknown conversion is skipped whole
        }
        ++next;
        if (!text.append(piece)) break;
    }
    if (text.appended()) a_thread->pushNewString(text.text(), text.length());
    return GM_OK;
}

// ---- Helpers that compiled code calls.

int scriptExists(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    a_thread->pushInt(a_thread->param(0).isNull() ? 0 : 1);
    return GM_OK;
}

int scriptVecOwn(gmThread* a_thread) {
    if (!gmExpectParams(a_thread, 1)) return GM_EXCEPTION;
    a_thread->push(a_thread->param(0));
    return GM_OK;
}

constexpr gmFunctionEntry kSystemLibrary[] = {
    {"gmVersion", scriptGmVersion, nullptr},
    {"typeId", scriptTypeId, nullptr},
    {"typeName", scriptTypeName, nullptr},
    {"typeRegisterOperator", scriptTypeRegisterOperator, nullptr},
    {"typeRegisterVariable", scriptTypeRegisterVariable, nullptr},
    {"sysCollectGarbage", scriptSysCollectGarbage, nullptr},
    {"sysGetMemoryUsage", scriptSysGetMemoryUsage, nullptr},
    {"sysSetDesiredMemoryUsageHard", scriptSysSetDesiredMemoryUsageHard, nullptr},
    {"sysSetDesiredMemoryUsageSoft", scriptSysSetDesiredMemoryUsageSoft, nullptr},
    {"sysGetDesiredMemoryUsageHard", scriptMachineInt<&gmMachine::getDesiredMemoryUsageHard>, nullptr},
    {"sysGetDesiredMemoryUsageSoft", scriptMachineInt<&gmMachine::getDesiredMemoryUsageSoft>, nullptr},
    {"sysSetDesiredMemoryUsageAuto", scriptSysSetDesiredMemoryUsageAuto, nullptr},
    {"sysGetStatsGCNumFullCollects", scriptMachineInt<&gmMachine::getStatsGCNumFullCollects>, nullptr},
    {"sysGetStatsGCNumIncCollects", scriptMachineInt<&gmMachine::getStatsGCNumIncCollects>, nullptr},
    {"sysGetStatsGCNumWarnings", scriptMachineInt<&gmMachine::getStatsGCNumWarnings>, nullptr},
    {"sysIsGCRunning", scriptSysIsGCRunning, nullptr},
    {"sysTime", scriptMachineInt<&gmMachine::getTime>, nullptr},
    {"doString", scriptDoString, nullptr},
    {"globals", scriptGlobals, nullptr},
    {"threadTime", scriptThreadTime, nullptr},
    {"threadId", scriptThreadId, nullptr},
    {"threadAllIds", scriptThreadAllIds, nullptr},
    {"threadKill", scriptThreadKill, nullptr},
    {"threadKillAll", scriptThreadKillAll, nullptr},
    {"thread", scriptThread, nullptr},
    {"yield", scriptYield, nullptr},
    {"exit", scriptExit, nullptr},
    {"assert", scriptAssert, nullptr},
    {"sleep", scriptSleep, nullptr},
    {"signal", scriptSignal, nullptr},
    {"block", scriptBlock, nullptr},
    {"endon", scriptEndon, nullptr},
    {"stateSet", scriptStateSet, nullptr},
    {"stateSetOnThread", scriptStateSetOnThread, nullptr},
    {"stateGet", scriptStateGet, nullptr},
    {"stateGetLast", scriptStateGetLast, nullptr},
    {"stateSetExitFunction", scriptStateSetExitFunction, nullptr},
    {"tableCount", scriptTableCount, nullptr},
    {"tableDuplicate", scriptTableDuplicate, nullptr},
    {"print", scriptPrint, nullptr},
    {"format", scriptFormat, nullptr},
    {"__qb_exists", scriptExists, nullptr},
    {"__qb_vecOwn", scriptVecOwn, nullptr},
};
static_assert(std::size(kSystemLibrary) == 43);

}  // namespace

int gmStateTypeId(const gmMachine* a_machine) {
    return a_machine->getStateTypeId();
}

const char* formatIntInBase(char* a_buffer, int a_value, int a_base) {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (a_base < -36 || a_base > 36 || (a_base > -2 && a_base < 2)) return nullptr;
    bool isSigned = a_base < 0;
    auto base = static_cast<unsigned>(isSigned ? -a_base : a_base);
    auto magnitude = static_cast<unsigned>(a_value);
    bool negative = isSigned && a_value < 0;
    if (negative) magnitude = 0u - magnitude;
    char digits[33];
    int count = 0;
    do {
        digits[count++] = kDigits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    char* out = a_buffer;
    if (negative) *out++ = '-';
    while (count) *out++ = digits[--count];
    *out = '\0';
    return a_buffer;
}

void gmBindSystemLibrary(gmMachine* a_machine) {
    const int stateType = a_machine->createUserType("gmState");
    a_machine->setStateTypeId(stateType);
    a_machine->setUserTypeCallbacks(stateType, traceState, destructState, nullptr);
    gmCollectionGuard hold(a_machine);
    a_machine->registerLibrary(kSystemLibrary, static_cast<int>(std::size(kSystemLibrary)));
}
