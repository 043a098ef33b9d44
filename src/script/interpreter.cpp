// The bytecode interpreter: gmThread::execute and the call protocol gmThread::pushStackFrame.
// The loop keeps the stack top, the frame base, the instruction position and the code start in
// locals, and writes the top back to the thread only where a callee can observe it.

#include <cstring>

#include "script/instructions.h"
#include "script/machine.h"
#include "script/operators.h"
#include "script/run_code.h"
#include "script/thread.h"

// The loop's helpers must be inlined: a helper left out of line would take the addresses of the
// loop's registers and force them into memory.
#if defined(__GNUC__)
#define GM_ALWAYS_INLINE __attribute__((always_inline))
// The double negation turns a pointer or a flag word into 0 or 1, because __builtin_expect
// compares the condition itself with the expected value.
#define GM_LIKELY(a_condition) __builtin_expect(!!(a_condition), 1)
#define GM_UNLIKELY(a_condition) __builtin_expect(!!(a_condition), 0)
#else
#define GM_ALWAYS_INLINE
#define GM_LIKELY(a_condition) (a_condition)
#define GM_UNLIKELY(a_condition) (a_condition)
#endif

namespace {

// Operator opcodes pass their own number as the operator id.
constexpr int kOperatorOpcodes[][2] = {
    {BC_GETDOT, O_GETDOT},        {BC_SETDOT, O_SETDOT},       {BC_GETIND, O_GETIND},
    {BC_SETIND, O_SETIND},        {BC_ADD, O_ADD},             {BC_SUB, O_SUB},
    {BC_MUL, O_MUL},              {BC_DIV, O_DIV},             {BC_MOD, O_REM},
    {BC_INC, O_INC},              {BC_DEC, O_DEC},             {BC_BITOR, O_BIT_OR},
    {BC_BITXOR, O_BIT_XOR},       {BC_BITAND, O_BIT_AND},      {BC_SHIFTLEFT, O_BIT_SHIFTLEFT},
    {BC_SHIFTRIGHT, O_BIT_SHIFTRIGHT}, {BC_BITINV, O_BIT_INV}, {BC_LT, O_LT},
    {BC_GT, O_GT},                {BC_LTE, O_LTE},             {BC_GTE, O_GTE},
    {BC_EQ, O_EQ},                {BC_NEQ, O_NEQ},             {BC_NEG, O_NEG},
    {BC_POS, O_POS},              {BC_NOT, O_NOT},
};
// Compares both columns of the table row by row, then its length: BC_NOT is 25, so 26 rows must be
// there. A row left out fails the length test even when the remaining pairs agree.
constexpr bool opcodesAreOperators() {
    for (const auto& pair : kOperatorOpcodes) {
        if (pair[0] != pair[1]) return false;
    }
    return sizeof kOperatorOpcodes / sizeof kOperatorOpcodes[0] == BC_NOT + 1;
}
// The slow paths of the loop cast an opcode straight to an operator id when they ask the machine
// for a callback. Reordering either enum would make them call the wrong operator, so that stops
// the build here.
static_assert(opcodesAreOperators(), "opcodes 0 to 25 must be the operator ids");

// A value copied field by field: the int operators write only the payload of their result, and
// one wide load of a value written in two parts waits for both stores to drain instead of taking
// their data on the way.
inline void copyValue(gmVariable* a_to, const gmVariable& a_from) {
    a_to->m_type = a_from.m_type;
    a_to->m_payload = a_from.m_payload;
}

using gmCodeWords::read32;
using gmCodeWords::read64;

// The operand holds an object's address as a 64-bit number on all platforms; the cast through
// uintptr_t narrows it where pointers are 32 bits wide.
template <class T>
T* pointer64(const std::uint8_t* a_at) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(read64(a_at)));
}

// Holds a kill of the thread off while one of its natives runs.
class BusyGuard {
public:
    // A counter rather than a flag, so nested natives each add one and a kill stays held off until
    // the outermost has returned. The destructor also counts down when an exception leaves the
    // scope. execute uses the same class to count its nesting depth.
    explicit BusyGuard(int* a_busy) : m_busy(a_busy) { ++*m_busy; }
    ~BusyGuard() { --*m_busy; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    int* m_busy;
};

}  // namespace

// Answers true once for a request and clears it, so a caller that gets true must end the thread
// itself. While m_busy is above 0 the request stays pending and is found by the next call made
// after the guards are gone.
bool gmThread::takePendingKill() {
    if (m_busy > 0 || !m_killPending) return false;
    m_killPending = false;
    return true;
}

// Points the thread at the native's own parameters before calling it. m_base is not put back here;
// nativeFrame saved the caller's base and restores it. The guard ends with this method, so
// nativeFrame can take a pending kill right afterwards.
int gmThread::callNative(gmFunctionObject* a_function, int a_base, int a_numParams) {
    m_base = a_base;
    m_numParameters = static_cast<std::uint16_t>(a_numParams);
    BusyGuard busy(&m_busy);
    return a_function->m_cFunction(this);
}

// Enters the function lying below the topmost a_numParams slots. The stack holds this at base - 2,
// the function at base - 1 and the parameters from base on. For a script function it records the
// caller in a new frame and redirects the two pointers, either of which may be null; a native runs
// to its end in nativeFrame. The loop repeats when a native asks for another function to be
// called.
int gmThread::enterCall(int a_numParams, const std::uint8_t** a_instruction, const std::uint8_t** a_codeStart,
                        bool a_announce) {
    gmMachine* machine = m_machine;
    for (;; a_announce = true) {
        // 1. The call's parameters are the topmost a_numParams slots.
        int base = m_top - a_numParams;
        // Two slots must lie below the parameters, for this and the function. With m_top 3 and 2
        // parameters base would be 1, and base - 2 would point below the stack.
        if (base < 2) {
            machine->getLog().logEntry("attempt to call non function type");
            return GM_CALL_ERROR;
        }
        // Base 2 means that this and the function fill slots 0 and 1, so this is the thread's
        // outermost call. m_base is set first so that the callback sees the new position. A
        // repeated round of the loop announces regardless of what the caller passed.
        if (base == 2) {
            m_base = base;
            if (gmMachineCallback callback = machine->getCallback(); callback && a_announce)
                callback(machine, MC_THREAD_CREATE, this);
        }
        gmVariable& fnValue = m_stack[base - 1];
        gmFunctionObject* function = fnValue.getFunctionObject();

        // 2. A missing member called on an object does nothing.
        if (GM_UNLIKELY(!function)) {
            // Null takes the place of this as the call's result, and the function slot and the
            // arguments are dropped, leaving one value as a real call would. If this is null as
            // well, the call is an error.
            if (fnValue.isNull() && !m_stack[base - 2].isNull()) {
                m_stack[base - 2].setNull();
                m_top = base - 1;
                // Without a frame there is no script code to go back to, so the thread is
                // finished.
                return m_frame ? GM_CALL_OK : GM_CALL_DONE;
            }
            machine->getLog().logEntry("attempt to call non function type");
            return GM_CALL_ERROR;
        }

        // 3. Native function.
        if (function->m_cFunction) {
            // On kCallAgain the native's parameter count goes down by one and base is worked out
            // again from m_top. If m_top has not moved, the native's first argument now sits in
            // the function slot and the rest are its parameters.
            int status = nativeFrame(function, base, a_numParams, a_instruction);
            if (status != kCallAgain) return status;
            --a_numParams;
            continue;
        }

        // 4. and 5. Script function.
        if (GM_UNLIKELY(!function->m_runCode)) {
            machine->getLog().logEntry("attempt to call function with no bytecode");
            return GM_CALL_ERROR;
        }
        // Parameters the caller left out need stack room too. A function with 3 parameters called
        // with 1 argument has 2 missing; surplus arguments count as 0.
        int missing = function->m_numParams > a_numParams ? function->m_numParams - a_numParams : 0;
        // Room is made before any slot is written. Growing may replace the stack, which is why
        // stack positions are kept as indexes here and why execute rebuilds its pointers after a
        // call.
        if (GM_UNLIKELY(!growStack(function->m_maxStackSize + function->m_numLocals + missing))) {
            machine->getLog().logEntry("stack overflow");
            return GM_CALL_ERROR;
        }
        // Missing parameters and locals start as null. With 2 parameters, 1 local and 1 argument,
        // n is 3 - 1 = 2, and the two slots from m_top on are cleared.
        if (a_numParams <= function->m_numParams) {
            for (int i = 0, n = function->m_numParamsLocals - a_numParams; i < n; ++i)
                m_stack[m_top + i].setNull();
        } else {
            // Surplus arguments lie where the locals belong. With 2 parameters, 1 local and 4
            // arguments, slot base + 2 is cleared for the local, and the new m_top of base + 3
            // cuts off the fourth argument.
            for (int i = base + function->m_numParams; i < base + function->m_numParamsLocals; ++i)
                m_stack[i].setNull();
        }
        auto* frame = static_cast<gmStackFrame*>(machine->allocFrame());
        frame->m_prev = m_frame;
        // The frame keeps what the return needs: the position after the call and the caller's
        // base. A null address marks a call that came from outside the loop, and BC_RETV ends the
        // thread when it meets one.
        frame->m_returnAddress = a_instruction ? *a_instruction : nullptr;
        frame->m_returnBase = m_base;
        frame->m_dropResult = 0;
        m_frame = frame;
        // The caller's position was saved in the frame above, so it can now be overwritten with
        // the start of the callee's code. Doing this first would lose the way back.
        if (a_instruction) *a_instruction = function->m_runCode;
        if (a_codeStart) *a_codeStart = function->m_runCode;
        m_base = base;
        m_top = base + function->m_numParamsLocals;
        return GM_CALL_OK;
    }
}

// Out of pushStackFrame's line, so that entering a script function pays for none of its registers.
int gmThread::nativeFrame(gmFunctionObject* a_function, int a_base, int a_numParams,
                          const std::uint8_t** a_instruction) {
    gmMachine* machine = m_machine;
    const int base = a_base;
    int callerBase = m_base;
    int status = callNative(a_function, base, a_numParams);
    // The native's slots are about to be dropped or overwritten. While a collection is under way,
    // each value from the native's base to the top is shown to the collector first, so that a
    // reference held just there is not missed.
    if (machine->isCollecting()) {
        for (int i = m_base; i < m_top; ++i) machine->writeBarrier(m_stack[i]);
    }
    bool killed = takePendingKill();
    // A state change leaves the stack as it is for the loop in enterCall. A kill requested
    // meanwhile takes precedence, so the new function is not started.
    if (status == GM_SYS_STATE && !killed) return kCallAgain;
    int resultBase = base;
    // This is reached for a killed state change. The result position is then worked out with one
    // parameter fewer, as the next call would have done it.
    if (status == GM_SYS_STATE) resultBase = m_top - (a_numParams - 1);
    // A result exists when the native left something above its parameters; otherwise the call
    // yields null. With base 5 and 2 parameters the top was 7, so a top of 8 means that slot 7
    // holds the result.
    gmVariable result = m_top > resultBase + a_numParams ? m_stack[m_top - 1] : gmVariable();
    if (resultBase >= 2 && resultBase <= m_top) {
        // The result takes the slot of this, and the top moves to just above it. Function and
        // parameters disappear, so caller code finds one value whether it called a native or a
        // script function.
        m_stack[resultBase - 2] = result;
        m_top = resultBase - 1;
    }
    m_base = callerBase;
    // The kill has been taken and cleared by now, so it must be passed on as a status. An
    // exception keeps its error report; any other status ends the thread quietly.
    if (killed) return status == GM_EXCEPTION ? GM_CALL_ERROR : GM_CALL_DONE;
    switch (status) {
        case GM_OK:
            return m_frame ? GM_CALL_OK : GM_CALL_DONE;
        case GM_SYS_YIELD:
            // The position handed in already lies behind the call, so a later execute continues
            // with the next instruction instead of calling the native again.
            if (a_instruction) m_instruction = *a_instruction;
            return GM_CALL_YIELD;
        case GM_SYS_BLOCK:
            if (a_instruction) m_instruction = *a_instruction;
            // The position is stored before the thread changes state, so the saved thread is
            // complete when the machine files it under its new state.
            machine->switchThreadState(this, GM_THREAD_BLOCKED);
            return GM_CALL_BLOCK;
        case GM_SYS_SLEEP:
            if (a_instruction) m_instruction = *a_instruction;
            machine->switchThreadState(this, GM_THREAD_SLEEPING);
            return GM_CALL_SLEEP;
        case GM_SYS_KILL:
            return GM_CALL_DONE;
        default:
            return GM_CALL_ERROR;
    }
}

// Logs the call stack, tells the host and kills the thread. The argument is the start of the
// failing instruction; it is stored in m_instruction before the machine writes its own line about
// the thread.
int gmThread::raiseError(const std::uint8_t* a_instruction) {
    gmMachine* machine = m_machine;
    gmLog& log = machine->getLog();
    m_instruction = a_instruction;
    machine->writeCallStackLine(this);
    log.logEntry("\ncallstack..");
    // Innermost first: the running frame, then each caller recorded in the frame records.
    int base = m_base;
    const std::uint8_t* position = a_instruction;
    for (gmStackFrame* frame = m_frame; base >= 2;) {
        // Each frame record describes the caller, not the function that owns it. The walk
        // therefore reads the function from the slot below base, then takes position and base for
        // the next round from the record.
        gmFunctionObject* function = m_stack[base - 1].getFunctionObject();
        if (function && function->m_runCode) {
            // Line lookup works on offsets from the start of the function's code. A missing
            // position counts as offset 0, the function's beginning.
            int offset = position ? static_cast<int>(position - function->m_runCode) : 0;
            const char* name = function->getDebugName();
            log.logEntry("%3d: %s", function->getLine(offset), name ? name : "__unknown");
        }
        // A record without a return address belongs to a call from outside the loop, so no script
        // caller lies beyond it.
        if (!frame || !frame->m_returnAddress) break;
        position = frame->m_returnAddress;
        base = frame->m_returnBase;
        frame = frame->m_prev;
    }
    log.logEntry("%s", "");
    // The host hears of the exception before killThread, while the thread still has its stack and
    // frames.
    if (gmMachineCallback callback = machine->getCallback()) callback(machine, MC_THREAD_EXCEPTION, this);
    machine->killThread(this);
    return GM_THREAD_KILLED;
}

// Runs the thread until it ends, fails, yields, sleeps or blocks, and returns its resulting state.
// a_returnArg may be null; otherwise it receives the outermost function's result when the thread
// finishes normally.
int gmThread::execute(gmVariable* a_returnArg) {
    // Being volatile, the pointer is loaded from memory at the places where a thread ends instead
    // of occupying a register throughout the loop.
    gmVariable* volatile a_return = a_returnArg;
    // A thread whose native is on the C stack cannot be re-entered from that native.
    if (m_state != GM_THREAD_RUNNING || m_busy > 0) return m_state;
    gmMachine* const machine = m_machine;
    gmGarbageCollector& gc = machine->getGC();
    // Each nested execute uses up C++ stack, which the growth check of the script stack does not
    // see. This limit ends the thread before natives that run further threads can go too deep.
    if (machine->m_executeDepth >= gmMachine::kMaxExecuteNesting) {
        machine->getLog().logEntry("stack overflow");
        machine->killThread(this);
        return GM_THREAD_KILLED;
    }
    // The guard counts the nesting depth down again on each of the many returns below.
    BusyGuard nesting(&machine->m_executeDepth);

    // The running function is found through the slot below the base, both for a fresh thread and
    // for one that resumes. Without script code there is nothing to run.
    gmFunctionObject* function = m_base >= 1 ? m_stack[m_base - 1].getFunctionObject() : nullptr;
    if (!function || !function->m_runCode) {
        machine->killThread(this);
        return GM_THREAD_KILLED;
    }
    const std::uint8_t* cs = function->m_runCode;
    // A saved position resumes a thread behind the call that suspended it; null starts the
    // function from its first instruction.
    const std::uint8_t* ip = m_instruction ? m_instruction : cs;
    gmVariable* base = m_stack + m_base;
    gmVariable* top = m_stack + m_top;
    // Start of the instruction whose slow path may report an error. While a handler runs, ip stays at
    // its opcode until the handler moves on, so the fast paths never keep a second position.
    const std::uint8_t* instruction = ip;
    char message[96];
    const char* errorText = nullptr;
    int callResult = GM_CALL_OK;

    auto sync = [&]() GM_ALWAYS_INLINE { m_top = static_cast<int>(top - m_stack); };
    // Needed after each call that went through pushStackFrame. The base and top have changed
    // there, and a grown stack may lie at another address.
    auto reload = [&]() GM_ALWAYS_INLINE {
        base = m_stack + m_base;
        top = m_stack + m_top;
    };
    auto typeName = [&](const gmVariable& v) GM_ALWAYS_INLINE { return machine->getTypeName(v.m_type); };
    // The helpers below capture no other helper: a helper held by reference would pin the loop's
    // registers to memory.
    // Enters a script operator function with its operands already in place above this and fn.
    // ip and cs travel through copies so that their addresses never escape the loop's registers.
    auto enterCall = [&](int a_numParams) GM_ALWAYS_INLINE {
        m_top = static_cast<int>(top - m_stack);
        const std::uint8_t* callerIp = ip;
        const std::uint8_t* callerCs = cs;
        int status = pushStackFrame(a_numParams, &callerIp, &callerCs);
        ip = callerIp;
        cs = callerCs;
        return status;
    };
    // Two int operands whose operator is still the built-in one.
    auto intPair = [&](int a_operator) GM_ALWAYS_INLINE {
        return top[-2].m_type == GM_INT && top[-1].m_type == GM_INT && machine->hasBuiltinIntOperator(a_operator);
    };
    // The slot at top[-2] holds an int already, as intPair checked, so its type stays and the new
    // bits suffice. Two operands become one result.
    auto setIntResult = [&](std::uint32_t a_bits) GM_ALWAYS_INLINE {
        top[-2].m_payload = a_bits;
        --top;
    };
    // Unsigned operands let overflow wrap, where signed overflow would be undefined in C++.
    // 2147483647 + 1 gives the bits 0x80000000, which read back as -2147483648.
    auto left = [&]() GM_ALWAYS_INLINE { return top[-2].low32(); };
    auto right = [&]() GM_ALWAYS_INLINE { return top[-1].low32(); };
    auto leftSigned = [&]() GM_ALWAYS_INLINE { return top[-2].getInt(); };
    auto rightSigned = [&]() GM_ALWAYS_INLINE { return top[-1].getInt(); };
    auto isTableBuiltin = [&](const gmVariable& a_container, int a_operator) GM_ALWAYS_INLINE {
        return a_container.m_type == GM_TABLE && machine->hasBuiltinTableOperator(a_operator);
    };
    // A safe point: the top is written back and every live value sits below it, so a collection
    // may run here. The thread counts as busy meanwhile: a kill from a destruct callback waits.
    auto safePoint = [&]() GM_ALWAYS_INLINE {
        m_top = static_cast<int>(top - m_stack);
        {
            // The inner scope ends the guard before takePendingKill runs; with the thread still
            // marked busy, that call would answer false and leave the kill waiting.
            BusyGuard busy(&m_busy);
            machine->safePointCollect();
        }
        return takePendingKill();
    };
    // What the table type's getdot answers when that answer is a plain read (see gmDelegatedRead).
    // *a_behavior is the other table the answer was read from, if any.
    auto delegatedRead = [&](gmTableObject* a_table, const gmVariable& a_key,
                             gmTableObject** a_behavior) GM_ALWAYS_INLINE {
        const gmDelegatedRead& rule = machine->m_delegatedRead;
        gmVariable value = a_table->get(a_key);
        // The second key is tried when the first gives no table. A table that names itself is
        // ignored below, since looking there again would find the same answer.
        gmTableObject* behavior = a_table->get(rule.m_behaviorKeys[0]).getTableObject();
        if (!behavior) behavior = a_table->get(rule.m_behaviorKeys[1]).getTableObject();
        *a_behavior = nullptr;
        if (behavior && behavior != a_table) {
            *a_behavior = behavior;
            // With another table present, its non-null entry wins over a plain value: own 5 and
            // inherited 7 give 7. Own script functions and the one deferring native always give
            // way, even to null. Any other native function in the table itself is kept.
            gmFunctionObject* function = value.getFunctionObject();
            const bool deferring =
                function && (!function->m_cFunction || function->m_cFunction == rule.m_deferring);
            if (deferring || !function) {
                const gmVariable inherited = behavior->get(a_key);
                if (!inherited.isNull() || deferring) value = inherited;
            }
        }
        return value;
    };
    // Native operator callbacks may run host code that asks to kill this thread.
    auto callNativeOperator = [&](gmOperatorFunction a_native, gmVariable* a_operands) GM_ALWAYS_INLINE {
        m_top = static_cast<int>(top - m_stack);
        {
            // As in safePoint, the guard has to end before the pending kill is asked for. The
            // operand pointer must not be used after a true answer, since the thread is then to be
            // killed.
            BusyGuard busy(&m_busy);
            a_native(this, a_operands);
        }
        return takePendingKill();
    };

    // A member read the interpreter may answer in place and cache: what the table getdot answers
    // without running any host code, when that answer is not null (and, from the delegated read,
    // not a string). False, with the site untouched, for every other read.
    auto fillMemberSite = [&](gmMemberSite* a_site, gmTableObject* a_table, const gmVariable& a_key)
                              GM_ALWAYS_INLINE {
        gmVariable value;
        gmTableObject* behavior = nullptr;
        if (machine->hasBuiltinTableOperator(O_GETDOT)) {
            value = a_table->get(a_key);
            // Null is not an answer yet: the plain getdot goes on to the methods of the table
            // type, so such a read must not be cached.
            if (value.isNull()) return false;
        } else {
            gmOperatorFunction getdot = machine->getTypeNativeOperator(GM_TABLE, O_GETDOT);
            // An unknown getdot callback may run host code with effects of its own. Skipping it is
            // right only for the one callback whose rule delegatedRead reproduces.
            if (!getdot || getdot != machine->m_delegatedRead.m_getdot) return false;
            value = delegatedRead(a_table, a_key, &behavior);
            if (value.m_type == GM_NULL || value.m_type == GM_STRING) return false;
        }
        // The stamps are taken together with the value. Any later change to the table, to the
        // other table or to the machine's member rules makes a comparison in memberSiteHolds fail.
        a_site->m_tableStamp = a_table->changeStamp();
        a_site->m_behavior = behavior;
        a_site->m_behaviorStamp = behavior ? behavior->changeStamp() : 0;
        a_site->m_rulesEpoch = machine->m_memberRulesEpoch;
        copyValue(&a_site->m_value, value);
        return true;
    };
    auto memberSiteHolds = [&](const gmMemberSite* a_site, const gmTableObject* a_table) GM_ALWAYS_INLINE {
        // The site does not record which table it was filled from, so the stamp must tell tables
        // apart as well as changes to one. The other table is looked at last: while the first
        // table's stamp matches, it still holds the entry that table was read from.
        return a_site->m_tableStamp == a_table->changeStamp() && a_site->m_rulesEpoch == machine->m_memberRulesEpoch &&
               (!a_site->m_behavior || a_site->m_behavior->changeStamp() == a_site->m_behaviorStamp);
    };

#if defined(__GNUC__)
    // Threaded dispatch: each handler jumps to the next one itself, so every handler has a branch
    // of its own to predict. Opcodes past the table share the slot of the unknown ones.
#define GM_OPCODE_LABEL(a_id, a_name, a_operandBytes, a_stackEffect) &&op_##a_id,
    // The order must be that of the opcodes, with the internal ones after them, because the opcode
    // itself is the index. The assertion below checks the count but cannot notice two swapped
    // entries.
    static const void* const kHandlers[BC_RUN_COUNT + 1] = {
        GM_OPCODES(GM_OPCODE_LABEL) &&op_BC_RUN_FOR_STEP, &&op_BC_RUN_FOR_STEP_BELOW,
        &&op_BC_RUN_LOCAL_MEMBER_TO_LOCAL, &&op_BC_RUN_LOCAL_MEMBER, &&op_unknown};
    static_assert(BC_RUN_COUNT == BC_COUNT + 4, "one handler per internal opcode");
#undef GM_OPCODE_LABEL
// One handler gets two entrances: the case label for the first dispatch through the switch, and a
// plain label whose address goes into the table.
#define GM_CASE(a_id) \
    case a_id:        \
    op_##a_id:
// The range test comes before the table access, so a corrupt or unknown opcode cannot index past
// the end.
#define GM_NEXT()                                                            \
    {                                                                        \
        std::uint32_t next = read32(ip);                                     \
        if (GM_UNLIKELY(next >= BC_RUN_COUNT)) goto op_unknown;              \
        goto* kHandlers[next];                                               \
    }
#else
#define GM_CASE(a_id) case a_id:
// Inside the switch, continue reaches the enclosing for loop, which reads the opcode at the new
// ip.
#define GM_NEXT() continue
#endif
    // Moves past the instruction and runs the next one.
#define GM_NEXT_AFTER(a_bytes) \
    {                          \
        ip += (a_bytes);       \
        GM_NEXT();             \
    }
    // An error of the instruction at ip.
#define GM_FAIL(a_text)       \
    {                         \
        errorText = (a_text); \
        instruction = ip;     \
        goto error;           \
    }

    // An int comparison; when a plain conditional branch follows, it is taken here on the result
    // as that branch would take it, without the result going through the stack.
#define GM_INT_COMPARE(a_test)                                                                   \
    {                                                                                            \
        const bool result = (a_test);                                                            \
        const std::uint32_t next = read32(ip + 4);                                               \
        if (next == BC_BRZ || next == BC_BRNZ) {                                                 \
            top -= 2;                                                                            \
            if (result == (next == BC_BRNZ)) {                                                   \
                const std::uint8_t* target = cs + read64(ip + 8);                                \
                if (target <= ip + 4 && GM_UNLIKELY(machine->needsSafePointCollect()) && safePoint()) \
                    goto killed;                                                                 \
                ip = target;                                                                     \
                GM_NEXT();                                                                       \
            }                                                                                    \
            GM_NEXT_AFTER(16);                                                                   \
        }                                                                                        \
        setIntResult(result ? 1u : 0u);                                                          \
        GM_NEXT_AFTER(4);                                                                        \
    }

    // With threaded dispatch the switch picks just the first handler, and the handlers then jump
    // to one another. Without it, each instruction comes back through here.
    for (;;) {
        switch (read32(ip)) {
            GM_CASE(BC_GETDOT) {
                gmVariable* object = top - 1;
                // The type is kept because the read below overwrites the object's slot with its
                // answer, perhaps null, and the method lookup at the end still needs it.
                int type = object->m_type;
                gmStringObject* name = pointer64<gmStringObject>(ip + 4);
                // The name goes into the free slot above the object, as the second operand a
                // getdot callback expects. The top itself does not move, so nothing has to be
                // popped.
                top->setString(name);
                if (isTableBuiltin(*object, O_GETDOT)) {
                    *object = object->getTableObject()->get(*top);
                    if (!object->isNull()) GM_NEXT_AFTER(12);
                } else if (gmOperatorFunction getdot = machine->getTypeNativeOperator(type, O_GETDOT)) {
                    if (type == GM_TABLE && getdot == machine->m_delegatedRead.m_getdot) {
                        gmTableObject* behavior;
                        const gmVariable value = delegatedRead(object->getTableObject(), *top, &behavior);
                        // Null and string answers are left to the callback itself. The object's
                        // slot has not been touched yet, so the callback still finds its operand
                        // there.
                        if (value.m_type != GM_NULL && value.m_type != GM_STRING) {
                            copyValue(object, value);
                            GM_NEXT_AFTER(12);
                        }
                    }
                    if (callNativeOperator(getdot, object)) goto killed;
                    if (!object->isNull()) GM_NEXT_AFTER(12);
                }
                // No member was found so far. A null object is an error; for other types the
                // method table of the type has the last word, and its answer replaces the object.
                if (type == GM_NULL) GM_FAIL("getdot failed.");
                *object = machine->getTypeMethods(type)->get(gmVariable(name));
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_SETDOT) {
                gmVariable* object = top - 2;
                // The slots are now object, value and name, in that order: object[1] is what to
                // store and object[2] is the key.
                top->setString(pointer64<gmStringObject>(ip + 4));
                gmOperatorFunction setdot = machine->getTypeNativeOperator(object->m_type, O_SETDOT);
                if (!setdot) GM_FAIL("setdot failed.");
                // Only the watch hook of a watched table could run host code here.
                if (isTableBuiltin(*object, O_SETDOT) && !object->getTableObject()->isWatched()) {
                    gmTableObject* table = object->getTableObject();
                    // set runs when overwrite answers false, so the two calls together store the
                    // value once.
                    if (!table->overwrite(machine, gc, object[2], object[1])) table->set(machine, object[2], object[1]);
                    top -= 2;
                    GM_NEXT_AFTER(12);
                }
                if (callNativeOperator(setdot, object)) goto killed;
                top -= 2;
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_ADD) {
                if (GM_UNLIKELY(!intPair(O_ADD))) goto binaryOperator;
                setIntResult(left() + right());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_SUB) {
                if (GM_UNLIKELY(!intPair(O_SUB))) goto binaryOperator;
                setIntResult(left() - right());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_MUL) {
                if (GM_UNLIKELY(!intPair(O_MUL))) goto binaryOperator;
                setIntResult(left() * right());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_BITOR) {
                if (GM_UNLIKELY(!intPair(O_BIT_OR))) goto binaryOperator;
                setIntResult(left() | right());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_BITXOR) {
                if (GM_UNLIKELY(!intPair(O_BIT_XOR))) goto binaryOperator;
                setIntResult(left() ^ right());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_BITAND) {
                if (GM_UNLIKELY(!intPair(O_BIT_AND))) goto binaryOperator;
                setIntResult(left() & right());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_SHIFTLEFT) {
                if (GM_UNLIKELY(!intPair(O_BIT_SHIFTLEFT))) goto binaryOperator;
                // C++ leaves shifts by 32 or more undefined, so the low five bits of the count are
                // used: 1 << 33 becomes 1 << 1, which is 2.
                setIntResult(left() << (right() & 31u));
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_SHIFTRIGHT) {
                if (GM_UNLIKELY(!intPair(O_BIT_SHIFTRIGHT))) goto binaryOperator;
                // The left operand is shifted as a signed number so that its sign is kept: -8 >> 1
                // gives -4. An unsigned shift would give a large positive number.
                setIntResult(static_cast<std::uint32_t>(leftSigned() >> (right() & 31u)));
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_LT) {
                if (GM_UNLIKELY(!intPair(O_LT))) goto binaryOperator;
                // With 3 and 5 followed by a branchIfZero, the result is true, so the branch is
                // not taken and ip moves on by 16: 4 bytes of comparison and 12 of branch. The
                // operands leave the stack and no result is pushed.
                GM_INT_COMPARE(leftSigned() < rightSigned());
            }
            GM_CASE(BC_GT) {
                if (GM_UNLIKELY(!intPair(O_GT))) goto binaryOperator;
                GM_INT_COMPARE(leftSigned() > rightSigned());
            }
            GM_CASE(BC_LTE) {
                if (GM_UNLIKELY(!intPair(O_LTE))) goto binaryOperator;
                GM_INT_COMPARE(leftSigned() <= rightSigned());
            }
            GM_CASE(BC_GTE) {
                if (GM_UNLIKELY(!intPair(O_GTE))) goto binaryOperator;
                GM_INT_COMPARE(leftSigned() >= rightSigned());
            }
            GM_CASE(BC_EQ) {
                if (GM_UNLIKELY(!intPair(O_EQ))) goto binaryOperator;
                GM_INT_COMPARE(leftSigned() == rightSigned());
            }
            GM_CASE(BC_NEQ) {
                if (GM_UNLIKELY(!intPair(O_NEQ))) goto binaryOperator;
                GM_INT_COMPARE(leftSigned() != rightSigned());
            }
            GM_CASE(BC_GETIND) {
                // An index read has no fallback to type methods, unlike getdot: what the table
                // answers is the result, null included.
                if (!isTableBuiltin(top[-2], O_GETIND)) goto binaryOperator;
                top[-2] = top[-2].getTableObject()->get(top[-1]);
                --top;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_SETIND) {
                // Writes to a watched table go through the callback, because its hook may run host
                // code. That needs the top written back and the thread marked busy, which
                // callNativeOperator does.
                if (!isTableBuiltin(top[-3], O_SETIND) || top[-3].getTableObject()->isWatched())
                    goto binaryOperator;
                top[-3].getTableObject()->set(machine, top[-2], top[-1]);
                top -= 3;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_DIV) {
                if (GM_UNLIKELY(!intPair(O_DIV))) goto binaryOperator;
                // As the int callback: by 0 gives 0, by -1 negates (INT_MIN stays INT_MIN).
                setIntResult(rightSigned() == 0    ? 0u
                             : rightSigned() == -1 ? 0u - left()
                                                   : static_cast<std::uint32_t>(leftSigned() / rightSigned()));
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_MOD) {
                if (GM_UNLIKELY(!intPair(O_REM))) goto binaryOperator;
                // Division by 0 is undefined in C++, and so is INT_MIN % -1, whose quotient
                // overflows. Both divisors give 0 here; other remainders take the sign of the left
                // operand, so -7 % 3 is -1.
                setIntResult(rightSigned() == 0 || rightSigned() == -1
                                 ? 0u
                                 : static_cast<std::uint32_t>(leftSigned() % rightSigned()));
                GM_NEXT_AFTER(4);
            }
            // The shared slow path of the two-operand opcodes and of setind. It tries the type's
            // native callback, then its script function, and reports an error when neither exists.
            binaryOperator: {
                // The opcode is read again here so that the fast paths keep no register for it.
                const std::uint32_t opcode = read32(ip);
                int operands = opcode == BC_SETIND ? 3 : 2;
                gmVariable* first = top - operands;
                // Index operations belong to the container's type. For the others the higher type
                // id of the two decides, so a + b and b + a look up the same operator.
                int type = operands == 3 || opcode == BC_GETIND
                               ? first->m_type
                               : (first[0].m_type > first[1].m_type ? first[0].m_type : first[1].m_type);
                if (gmOperatorFunction native =
                        machine->getTypeNativeOperator(type, static_cast<int>(opcode))) {
                    if (callNativeOperator(native, first)) goto killed;
                    // A native callback leaves its result in the first operand's slot. An indexed
                    // assignment has no result, so all three operands go.
                    top = first + (opcode == BC_SETIND ? 0 : 1);
                    GM_NEXT_AFTER(4);
                }
                gmFunctionObject* script = machine->getTypeOperator(type, static_cast<int>(opcode));
                if (!script) {
                    if (opcode == BC_SETIND) {
                        errorText = "setind failed.";
                    } else {
                        std::snprintf(message, sizeof message, "operator %s undefined for type %s and %s",
                                      gmOperatorName(static_cast<int>(opcode)), typeName(first[0]),
                                      typeName(first[1]));
                        errorText = message;
                    }
                    instruction = ip;
                    goto error;
                }
                // Once ip has moved on it serves as the return address, so the start of this
                // instruction is kept for an error report.
                instruction = ip;
                ip += 4;
                // Makes room below the operands for this and the function: a, b becomes null,
                // function, a, b. Copying starts with the last operand, since going upwards would
                // overwrite b before it was moved.
                for (int i = operands - 1; i >= 0; --i) first[i + 2] = first[i];
                first[0].setNull();
                first[1].setFunction(script);
                top = first + 2 + operands;
                int status = enterCall(operands);
                if (status != GM_CALL_OK) {
                    callResult = status;
                    goto callStatus;
                }
                if (opcode == BC_SETIND && m_frame) m_frame->m_dropResult = 1;
                reload();
                GM_NEXT();
            }
            // The one-operand operators share one handler and read their opcode again to tell them
            // apart. The result replaces the operand, so the stack depth does not change.
            GM_CASE(BC_INC)
            GM_CASE(BC_DEC)
            GM_CASE(BC_BITINV)
            GM_CASE(BC_NEG)
            GM_CASE(BC_POS)
            GM_CASE(BC_NOT) {
                const std::uint32_t opcode = read32(ip);
                gmVariable* operand = top - 1;
                int type = operand->m_type;
                if (gmOperatorFunction native =
                        machine->getTypeNativeOperator(type, static_cast<int>(opcode))) {
                    if (callNativeOperator(native, operand)) goto killed;
                    GM_NEXT_AFTER(4);
                }
                gmFunctionObject* script = machine->getTypeOperator(type, static_cast<int>(opcode));
                if (!script) {
                    std::snprintf(message, sizeof message, "unary operator %s undefined for type %s",
                                  gmOperatorName(static_cast<int>(opcode)), typeName(*operand));
                    errorText = message;
                    instruction = ip;
                    goto error;
                }
                instruction = ip;
                ip += 4;
                // The operand moves two slots up, and null and the function go below it as this
                // and callee. The returned value lands in operand[0], where the operand was.
                operand[2] = operand[0];
                operand[0].setNull();
                operand[1].setFunction(script);
                top = operand + 3;
                int status = enterCall(1);
                if (status != GM_CALL_OK) {
                    callResult = status;
                    goto callStatus;
                }
                reload();
                GM_NEXT();
            }
            GM_CASE(BC_NOP)
            GM_CASE(BC_LINE) {
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_BRA) {
                // Branch operands are byte offsets from the start of the function's code, not from
                // the branch.
                const std::uint8_t* target = cs + read64(ip + 4);
                // A jump backwards, or to itself, closes a loop. Checking here lets the collector
                // run in loops that make no calls, while forward jumps skip the test.
                if (target <= ip && GM_UNLIKELY(machine->needsSafePointCollect()) && safePoint()) goto killed;
                ip = target;
                GM_NEXT();
            }
            GM_CASE(BC_BRZ)
            GM_CASE(BC_BRNZ)
            GM_CASE(BC_BRZK)
            GM_CASE(BC_BRNZK) {
                const std::uint32_t opcode = read32(ip);
                gmVariable* value = top - 1;
                bool truth;
                // Type ids up to GM_USER are judged directly. Those above it may bring their own
                // conversion, native before script, and without one they are judged directly too.
                if (GM_LIKELY(value->m_type <= GM_USER)) {
                    truth = value->isTrue();
                } else if (gmOperatorFunction toBool =
                               machine->getTypeNativeOperator(value->m_type, O_BOOL)) {
                    // The callback converts the value in its slot, so the keep forms of the branch
                    // leave the converted value on the stack, not the original.
                    if (callNativeOperator(toBool, value)) goto killed;
                    truth = value->isTrue();
                } else if (gmFunctionObject* script = machine->getTypeOperator(value->m_type, O_BOOL)) {
                    // Convert through the script, then run this branch again on its answer.
                    instruction = ip;
                    value[2] = value[0];
                    value[0].setNull();
                    value[1].setFunction(script);
                    top = value + 3;
                    int status = enterCall(1);
                    if (status != GM_CALL_OK) {
                        callResult = status;
                        goto callStatus;
                    }
                    reload();
                    GM_NEXT();
                } else {
                    truth = value->isTrue();
                }
                bool branchOnTrue = opcode == BC_BRNZ || opcode == BC_BRNZK;
                // The keep forms leave the tested value in place for the code that follows. truth
                // was taken before, so the slot is no longer needed in the other two forms.
                if (opcode == BC_BRZ || opcode == BC_BRNZ) --top;
                if (truth == branchOnTrue) {
                    const std::uint8_t* target = cs + read64(ip + 4);
                    if (target <= ip && GM_UNLIKELY(machine->needsSafePointCollect()) && safePoint()) goto killed;
                    ip = target;
                    GM_NEXT();
                }
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_CALL) {
                // Checked while ip is still at the call and all operands lie below the top.
                // Together with the check at backward jumps this covers recursion as well as
                // loops.
                if (GM_UNLIKELY(machine->needsSafePointCollect()) && safePoint()) goto killed;
                instruction = ip;
                int numParams = static_cast<int>(read32(ip + 4));
                // ip must lie behind the call before anything is entered, because it becomes the
                // return address and, for a native that suspends the thread, the position to
                // resume at.
                ip += 8;
                // A script function called with no more arguments than it declares, on a stack that
                // has room, enters here as pushStackFrame would enter it.
                gmFunctionObject* callee = top[-numParams - 1].getFunctionObject();
                int calleeBase = static_cast<int>(top - m_stack) - numParams;
                // Base 2 is left to the slow path, which announces a thread's outermost call to
                // the host. Natives, values that cannot be called, surplus arguments and a stack
                // short of room go there too. The room asked for covers the callee's working
                // stack, its locals and the missing parameters, plus a margin of 6 slots.
                if (callee && !callee->m_cFunction && callee->m_runCode && calleeBase != 2 &&
                    numParams <= callee->m_numParams &&
                    static_cast<int>(top - m_stack) + 6 + callee->m_maxStackSize + callee->m_numLocals +
                            (callee->m_numParams - numParams) <
                        m_size) {
                    // Clears missing parameters and locals in one run. With 5 slots for both and 1
                    // argument, 4 slots from the top on become null.
                    for (gmVariable *slot = top, *end = top + (callee->m_numParamsLocals - numParams); slot < end;
                         ++slot)
                        slot->setNull();
                    auto* frame = static_cast<gmStackFrame*>(machine->allocFrame());
                    frame->m_prev = m_frame;
                    frame->m_returnAddress = ip;
                    frame->m_returnBase = m_base;
                    frame->m_dropResult = 0;
                    m_frame = frame;
                    // The stack has not moved, so the pointers can be set directly and no reload
                    // is needed. The caller's m_base was saved in the frame just before.
                    m_base = calleeBase;
                    base = m_stack + calleeBase;
                    top = base + callee->m_numParamsLocals;
                    ip = cs = callee->m_runCode;
                    GM_NEXT();
                }
                // The arguments are still in place as the compiled code pushed them, so the
                // general protocol can start from the same stack.
                int status = enterCall(numParams);
                if (status != GM_CALL_OK) {
                    callResult = status;
                    goto callStatus;
                }
                reload();
                GM_NEXT();
            }
            GM_CASE(BC_RET) {
                (top++)->setNull();
                goto returnValue;
            }
            GM_CASE(BC_RETV) {
            returnValue:
                // A return takes its way back from the frame, so a thread without one cannot carry
                // on.
                if (!m_frame) GM_FAIL("stack underflow");
                // The whole frame, from this up to the result, is about to be given up. During
                // marking its values are reported first, as they may be the last references to
                // their objects.
                if (gc.isMarking()) {
                    for (gmVariable* v = base - 2; v < top; ++v) machine->writeBarrier(*v);
                }
                gmStackFrame* frame = m_frame;
                // This is the outermost function, or one that was entered from outside the loop.
                // The result is copied out before the thread is killed, since it lies on the
                // thread's own stack.
                if (!frame->m_prev || !frame->m_returnAddress) {
                    if (a_return) copyValue(a_return, top[-1]);
                    sync();
                    machine->killThread(this);
                    return GM_THREAD_KILLED;
                }
                // The result takes the slot of this, and the rest of the frame falls away. With
                // base 10 it lands in slot 8 and the top becomes 9.
                copyValue(&base[-2], top[-1]);
                top = base - 1;
                // The mark is set for a script operator run by an indexed assignment, which must
                // leave no value. In the example above the top would become 8.
                if (frame->m_dropResult) --top;
                ip = frame->m_returnAddress;
                m_base = frame->m_returnBase;
                m_frame = frame->m_prev;
                // The frame goes back to the machine only after its address, base and predecessor
                // have been read.
                machine->freeFrame(frame);
                base = m_stack + m_base;
                // The frame does not store the caller's code start. It is found again through the
                // function slot below the restored base, and branch offsets and sites depend on
                // it.
                gmFunctionObject* caller = base[-1].getFunctionObject();
                if (!caller || !caller->m_runCode) goto killed;
                cs = caller->m_runCode;
                GM_NEXT();
            }
            GM_CASE(BC_FOREACH) {
                // The operand names two locals: 0x00030004 stores the key in local 3 and the value
                // in local 4.
                std::uint32_t operand = read32(ip + 4);
                gmVariable* container = top - 2;
                gmVariable* cursor = top - 1;
                gmVariable* key = base + (operand >> gmForeachKeyShift);
                gmVariable* value = base + (operand & gmForeachValueMask);
                // The container and the cursor stay on the stack for the whole loop. Each round
                // pushes 1 while there is an element and 0 at the end, for a branch to test.
                int position = cursor->getInt();
                if (gmTableObject* table = container->getTableObject()) {
                    if (gmTableNode* node = table->nextNode(&position)) {
                        // The old contents of both locals are reported before they are
                        // overwritten. At the end of the table neither local is touched, so they
                        // keep the last element.
                        machine->writeBarrier(*key);
                        machine->writeBarrier(*value);
                        *key = node->m_key;
                        *value = node->m_value;
                        (top++)->setInt(1);
                    } else {
                        (top++)->setInt(0);
                    }
                } else {
                    gmIteratorCallback iterator = machine->getType(container->m_type).m_iterator;
                    if (!iterator) GM_FAIL("foreach expression has no iterator function");
                    // The iterator writes to variables outside the stack, so the script's locals
                    // stay as they were if it finds no further element.
                    gmVariable nextKey, nextValue;
                    sync();
                    {
                        BusyGuard busy(&m_busy);
                        iterator(this, container->getObject(), &position, &nextKey, &nextValue);
                    }
                    if (takePendingKill()) goto killed;
                    // A position of -1 is the iterator's sign for the end.
                    if (position == -1) {
                        (top++)->setInt(0);
                    } else {
                        machine->writeBarrier(*key);
                        machine->writeBarrier(*value);
                        *key = nextKey;
                        *value = nextValue;
                        (top++)->setInt(1);
                    }
                }
                // Written back at the end of the iteration too. The payload is enough, because the
                // slot already holds the position as an int.
                cursor->m_payload = static_cast<std::uint32_t>(position);
                GM_NEXT_AFTER(8);
            }
            GM_CASE(BC_POP) {
                --top;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_POP2) {
                top -= 2;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_DUP) {
                copyValue(top, top[-1]), ++top;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_DUP2) {
                // The two topmost values are repeated in order: a, b becomes a, b, a, b.
                top[0] = top[-2], top[1] = top[-1], top += 2;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_SWAP) {
                gmVariable swap = top[-1];
                top[-1] = top[-2];
                top[-2] = swap;
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_PUSHNULL) {
                (top++)->setNull();
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_PUSHINT) {
                (top++)->setInt(static_cast<int>(read32(ip + 4)));
                GM_NEXT_AFTER(8);
            }
            GM_CASE(BC_PUSHINT0) {
                (top++)->setInt(0);
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_PUSHINT1) {
                (top++)->setInt(1);
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_PUSHFP) {
                *top++ = gmVariable(GM_FLOAT, read32(ip + 4));
                GM_NEXT_AFTER(8);
            }
            GM_CASE(BC_PUSHSTR) {
                (top++)->setString(pointer64<gmStringObject>(ip + 4));
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_PUSHTBL) {
                // The top is written back before the machine allocates, so the values already
                // pushed are counted in m_top during that call.
                sync();
                (top++)->setTable(machine->allocTableObject());
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_PUSHFN) {
                (top++)->setFunction(pointer64<gmFunctionObject>(ip + 4));
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_PUSHTHIS) {
                *top++ = base[-2];
                GM_NEXT_AFTER(4);
            }
            GM_CASE(BC_GETLOCAL) {
                // An int local about to be stepped by one or compared with a constant is handled
                // whole here; the instructions after this one stay as they are, for jumps into them.
                const std::uint32_t next = read32(ip + 8);
                // Peeking at the following opcode keeps the cost small for other reads. The type
                // test matters because the shortcuts compute on the payload directly.
                if (GM_UNLIKELY(next == BC_PUSHINT1 || next == BC_PUSHINT) &&
                    base[read32(ip + 4)].m_type == GM_INT)
                    goto getIntLocal;
                copyValue(top++, base[read32(ip + 4)]);
                GM_NEXT_AFTER(8);
            }
            getIntLocal: {
                // getLocal n, pushInt1, add, setLocal n: the local goes up by one in place.
                gmVariable* local = base + read32(ip + 4);
                if (read32(ip + 8) == BC_PUSHINT1) {
                    // The offsets follow from the lengths: getLocal takes bytes 0 to 7, pushInt1
                    // starts at 8, add at 12 and setLocal at 16 with its operand at 20. Both
                    // operands must name the same local, since x = y + 1 must not change y.
                    if (read32(ip + 12) == BC_ADD && read32(ip + 16) == BC_SETLOCAL &&
                        read32(ip + 20) == read32(ip + 4) && machine->hasBuiltinIntOperator(O_ADD)) {
                        local->m_payload = static_cast<std::uint32_t>(local->low32() + 1u);
                        // All four instructions are done, 8 + 4 + 4 + 8 bytes. A line mark behind
                        // them does nothing, so it is stepped over without a dispatch.
                        ip += 24;
                        if (read32(ip) == BC_LINE) ip += 4;
                        GM_NEXT();
                    }
                } else {
                    // getLocal n, pushInt k, then an int comparison and perhaps the branch on it,
                    // taken as GM_INT_COMPARE takes it.
                    const std::uint32_t compare = read32(ip + 16);
                    // The range test works because the six comparisons are neighbours in the
                    // opcode list, from BC_LT to BC_NEQ. A new opcode among them would be taken
                    // for a comparison here.
                    if (compare >= BC_LT && compare <= BC_NEQ &&
                        machine->hasBuiltinIntOperator(static_cast<int>(compare))) {
                        const int l = local->getInt();
                        const int r = static_cast<int>(read32(ip + 12));
                        const bool result = compare == BC_LT    ? l < r
                                            : compare == BC_GT  ? l > r
                                            : compare == BC_LTE ? l <= r
                                            : compare == BC_GTE ? l >= r
                                            : compare == BC_EQ  ? l == r
                                                                : l != r;
                        const std::uint32_t branch = read32(ip + 20);
                        if (branch == BC_BRZ || branch == BC_BRNZ) {
                            if (result == (branch == BC_BRNZ)) {
                                const std::uint8_t* target = cs + read64(ip + 24);
                                // The branch being replaced starts at ip + 20, so that is the
                                // position a backward target is measured against.
                                if (target <= ip + 20 && GM_UNLIKELY(machine->needsSafePointCollect()) &&
                                    safePoint())
                                    goto killed;
                                ip = target;
                                GM_NEXT();
                            }
                            // Not taken: getLocal 8, pushInt 8, comparison 4 and branch 12 bytes
                            // are passed over.
                            GM_NEXT_AFTER(32);
                        }
                        (top++)->setInt(result ? 1 : 0);
                        GM_NEXT_AFTER(20);
                    }
                }
                // Neither pattern fits, so the local is pushed as usual and the following
                // instructions run one by one.
                copyValue(top++, *local);
                GM_NEXT_AFTER(8);
            }
            GM_CASE(BC_SETLOCAL) {
                gmVariable* local = base + read32(ip + 4);
                // The barrier concerns the value being overwritten, not the new one: during
                // marking, the local may hold the last reference to an object the collector has
                // yet to see.
                if (GM_UNLIKELY(local->isReference() && gc.isMarking())) goto setLocalMarking;
                copyValue(local, *--top);
                // A statement ends here and the next one usually starts with its line mark.
                ip += 8;
                if (read32(ip) == BC_LINE) ip += 4;
                GM_NEXT();
            }
            setLocalMarking: {
                // Apart, so that no register of the fast path has to live across the barrier's call.
                machine->writeBarrier(base[read32(ip + 4)]);
                copyValue(base + read32(ip + 4), *--top);
                GM_NEXT_AFTER(8);
            }
            GM_CASE(BC_GETGLOBAL) {
                *top++ = machine->getGlobals()->get(gmVariable(pointer64<gmStringObject>(ip + 4)));
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_SETGLOBAL) {
                // Written back before the value is popped, so the value still counts as live while
                // the globals table is changed.
                sync();
                machine->getGlobals()->set(machine, gmVariable(pointer64<gmStringObject>(ip + 4)), *--top);
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_GETTHIS) {
                gmStringObject* name = pointer64<gmStringObject>(ip + 4);
                // Pushes this and then reads the member in its place, with the name in the free
                // slot above, just as getdot does with an object already on the stack.
                gmVariable* object = top++;
                *object = base[-2];
                int type = object->m_type;
                top->setString(name);
                if (gmOperatorFunction getdot = machine->getTypeNativeOperator(type, O_GETDOT)) {
                    if (callNativeOperator(getdot, object)) goto killed;
                    if (!object->isNull()) GM_NEXT_AFTER(12);
                }
                if (type == GM_NULL) GM_FAIL("getthis failed. this is null");
                *object = machine->getTypeMethods(type)->get(gmVariable(name));
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_SETTHIS) {
                gmVariable* object = top - 1;
                // The value moves up one slot to make room for this below it. The three slots then
                // read this, value, name, the order setdot expects.
                object[1] = object[0];
                object[0] = base[-2];
                object[2].setString(pointer64<gmStringObject>(ip + 4));
                gmOperatorFunction setdot = machine->getTypeNativeOperator(object->m_type, O_SETDOT);
                if (!setdot) GM_FAIL("setthis failed.");
                // Raises the top above the name, so all three operands are covered when the
                // callback runs. Afterwards the top drops to where the value was, which consumes
                // it.
                top += 2;
                if (callNativeOperator(setdot, object)) goto killed;
                top = object;
                GM_NEXT_AFTER(12);
            }
            GM_CASE(BC_FORK) {
                instruction = ip;
                sync();
                std::uint64_t offset = read64(ip + 4);
                ip += 12;
                int childId = 0;
                gmThread* child = machine->createThread(&childId);
                // Counts the current function's part of the stack, including this and the function
                // slot. With m_base 10 and m_top 15 that is 7 slots, numbers 8 to 14; the frames
                // of the callers are not copied.
                int count = m_top - (m_base - 2);
                // One slot more than the copy is asked for, for the id pushed below. On failure
                // the child is removed and the error is raised in the parent.
                if (!child->growStack(count + 1)) {
                    machine->killThread(child);
                    errorText = "stack overflow";
                    goto error;
                }
                std::memcpy(static_cast<void*>(child->m_stack), m_stack + (m_base - 2),
                            sizeof(gmVariable) * static_cast<std::size_t>(count));
                child->m_top = count;
                // The copy starts at slot 0 with this and the function, so the child's parameters
                // begin at slot 2, like those of any outermost function.
                child->m_base = 2;
                auto* frame = static_cast<gmStackFrame*>(machine->allocFrame());
                // With neither predecessor nor return address, a return in the child ends that
                // thread instead of going on into the parent's callers.
                frame->m_prev = nullptr;
                frame->m_returnAddress = nullptr;
                frame->m_returnBase = 0;
                frame->m_dropResult = 0;
                child->m_frame = frame;
                // The two threads part here: the child starts behind the fork with the parent's id
                // on its stack, while the parent gets the child's id and jumps to the operand's
                // offset.
                child->m_instruction = ip;
                child->m_stack[child->m_top++].setInt(m_id);
                (top++)->setInt(childId);
                ip = cs + offset;
                GM_NEXT();
            }
            GM_CASE(BC_RUN_FOR_STEP) {
                // The loop's step and its head in one: the int local goes up by one, the collector
                // may come in as at the back edge, and the head's comparison picks the body or the
                // exit. Anything else runs the plain instructions.
                const std::uint32_t operand = read32(ip + 4);
                // The operand is split in two: its low bits are the local's index, its high bits
                // the number of the site that holds the prepared loop data.
                gmVariable* local = base + (operand & gmRunLocalMask);
                const gmForSite& site = gmRunSiteAt(cs, operand >> gmRunSiteShift)->m_for;
                // All operators the site relies on must still be the built-in ones, hence the
                // comparison with the whole mask. Otherwise this acts as the getLocal it stands
                // for, and the plain instructions behind it do the step.
                if (GM_UNLIKELY(local->m_type != GM_INT ||
                                (machine->m_builtinInt & site.m_operators) != site.m_operators)) {
                    copyValue(top++, *local);
                    GM_NEXT_AFTER(8);
                }
                local->m_payload = static_cast<std::uint32_t>(local->low32() + 1u);
                if (GM_UNLIKELY(machine->needsSafePointCollect()) && safePoint()) goto killed;
                int limit = site.m_limit;
                if (site.m_limitIsLocal) {
                    const gmVariable& bound = base[site.m_limit];
                    // The loop body may have stored something other than an int in the bound. The
                    // step is done already, so execution goes to the head, whose plain comparison
                    // handles any type.
                    if (GM_UNLIKELY(bound.m_type != GM_INT)) {
                        ip = site.m_head;
                        GM_NEXT();
                    }
                    limit = bound.getInt();
                }
                const int value = local->getInt();
                const bool result = site.m_compare == BC_LT    ? value < limit
                                    : site.m_compare == BC_LTE ? value <= limit
                                    : site.m_compare == BC_GT  ? value > limit
                                    : site.m_compare == BC_GTE ? value >= limit
                                    : site.m_compare == BC_EQ  ? value == limit
                                                               : value != limit;
                ip = result ? site.m_body : site.m_exit;
                GM_NEXT();
            }
            GM_CASE(BC_RUN_FOR_STEP_BELOW) {
                const std::uint32_t operand = read32(ip + 4);
                gmVariable* local = base + (operand & gmRunLocalMask);
                // The step needs the built-in addition and the head the built-in less-than; both
                // bits must be set.
                constexpr std::uint32_t kOperators = (1u << O_ADD) | (1u << O_LT);
                if (GM_UNLIKELY(local->m_type != GM_INT || (machine->m_builtinInt & kOperators) != kOperators)) {
                    copyValue(top++, *local);
                    GM_NEXT_AFTER(8);
                }
                const int value = static_cast<int>(local->low32() + 1u);
                local->m_payload = static_cast<std::uint32_t>(value);
                if (GM_UNLIKELY(machine->needsSafePointCollect()) && safePoint()) goto killed;
                // The body follows the head's getLocal, pushInt limit, lt and branchIfZero exit.
                const std::uint8_t* body = ip - 4 * static_cast<std::size_t>(operand >> gmRunSiteShift);
                // The head takes 8 + 8 + 4 + 12 = 32 bytes before the body. The limit is at offset
                // 12, which is body - 20, and the exit's offset is at 24, which is body - 8. With
                // limit 10, a step from 8 to 9 repeats the body and one from 9 to 10 leaves.
                if (GM_LIKELY(value < static_cast<int>(read32(body - 20)))) {
                    ip = body;
                    GM_NEXT();
                }
                ip = cs + read64(body - 8);
                GM_NEXT();
            }
            GM_CASE(BC_RUN_LOCAL_MEMBER_TO_LOCAL) {
                // getLocal, getdot, setLocal: a table's member from the site's cache while it holds.
                const std::uint32_t operand = read32(ip + 4);
                const gmVariable* object = base + (operand & gmRunLocalMask);
                if (object->m_type == GM_TABLE) {
                    gmMemberSite* site = &gmRunSiteAt(cs, operand >> gmRunSiteShift)->m_member;
                    gmTableObject* table = object->getTableObject();
                    // The site is refilled only when it no longer holds. The name is read from the
                    // getdot that follows: getLocal takes 8 bytes and the getdot opcode 4, so it
                    // lies at ip + 12.
                    if (GM_LIKELY(memberSiteHolds(site, table)) ||
                        fillMemberSite(site, table, gmVariable(pointer64<gmStringObject>(ip + 12)))) {
                        gmVariable* local = base + read32(ip + 24);
                        if (GM_UNLIKELY(local->isReference() && gc.isMarking())) machine->writeBarrier(*local);
                        copyValue(local, site->m_value);
                        // Passes over getLocal, getdot and setLocal, 8 + 12 + 8 bytes. The value
                        // went straight to the local, so the stack was not used.
                        ip += 28;
                        if (read32(ip) == BC_LINE) ip += 4;
                        GM_NEXT();
                    }
                }
                // The object is not a table, or the read cannot be cached. Pushing the local and
                // going on by 8 bytes leaves the work to the getdot and setLocal behind.
                copyValue(top++, *object);
                GM_NEXT_AFTER(8);
            }
            GM_CASE(BC_RUN_LOCAL_MEMBER) {
                const std::uint32_t operand = read32(ip + 4);
                const gmVariable* object = base + (operand & gmRunLocalMask);
                if (object->m_type == GM_TABLE) {
                    gmMemberSite* site = &gmRunSiteAt(cs, operand >> gmRunSiteShift)->m_member;
                    gmTableObject* table = object->getTableObject();
                    if (GM_LIKELY(memberSiteHolds(site, table)) ||
                        fillMemberSite(site, table, gmVariable(pointer64<gmStringObject>(ip + 12)))) {
                        // The value is pushed in place of the object, and 20 bytes are passed
                        // over: getLocal and getdot. What follows finds the stack as those two
                        // would have left it.
                        copyValue(top++, site->m_value);
                        GM_NEXT_AFTER(20);
                    }
                }
                copyValue(top++, *object);
                GM_NEXT_AFTER(8);
            }
            default:
#if defined(__GNUC__)
            op_unknown:
#endif
                GM_NEXT_AFTER(4);  // unknown opcodes are skipped as 4-byte instructions
        }
    }
#undef GM_CASE
#undef GM_NEXT
#undef GM_NEXT_AFTER
#undef GM_FAIL
#undef GM_INT_COMPARE

// The call did not end in a running script function. m_top was set by the call protocol, while the
// loop's own top is out of date, so the exits for suspended and finished threads do not write it
// back.
callStatus:
    switch (callResult) {
        case GM_CALL_YIELD:
            return GM_THREAD_RUNNING;  // the position after the call is saved
        case GM_CALL_SLEEP:
            return GM_THREAD_SLEEPING;
        case GM_CALL_BLOCK:
            return GM_THREAD_BLOCKED;
        case GM_CALL_DONE:
            // The result is copied before killThread, as it still lies on the thread's stack.
            if (a_return && m_top > 0) *a_return = m_stack[m_top - 1];
            machine->killThread(this);
            return GM_THREAD_KILLED;
        default:
            errorText = nullptr;  // the callee's message is in the log already
            goto error;
    }

killed:
    // The loop's top is stored first, so that the machine finds the thread's real extent when it
    // tears the thread down.
    sync();
    machine->killThread(this);
    return GM_THREAD_KILLED;

error:
    sync();
    if (errorText) machine->getLog().logEntry("%s", errorText);
    // instruction is passed, not ip, because ip may already lie behind the failing instruction;
    // the reported line comes from this position.
    return raiseError(instruction);
}
