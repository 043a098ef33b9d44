// A cooperative script thread: its value stack, call frames, wait records and scheduling state.
// Natives read their parameters from the stack in place and push at most one result.
#pragma once

#include <cstdint>

#include "script/value.h"

class gmGarbageCollector;
struct gmBlockList;

enum gmThreadState : int {
    GM_THREAD_RUNNING = 0,
    GM_THREAD_SLEEPING = 1,
    GM_THREAD_BLOCKED = 2,
    GM_THREAD_KILLED = 3,
    GM_THREAD_EXCEPTION = 4,  // reserved
    GM_THREAD_SIGNALLED = 5,
};

// Statuses of gmThread::pushStackFrame.
enum gmCallStatus : int {
    GM_CALL_OK = 0,
    GM_CALL_SLEEP = 1,
    GM_CALL_BLOCK = 2,
    GM_CALL_DONE = 3,
    GM_CALL_YIELD = 6,
    GM_CALL_ERROR = 7,
};

// Frame record: 24 bytes from the machine's frame pool.
struct gmStackFrame {
    gmStackFrame* m_prev;
    const std::uint8_t* m_returnAddress;  // none for a thread's bottom frame
    int m_returnBase;
    // A call standing in for setind: its result has no place on the caller's stack.
    std::uint8_t m_dropResult;
};

// One wait of one thread on one value.
struct gmBlock {
    gmBlock* m_prevInList;
    gmBlock* m_nextInList;
    std::uint8_t m_signalled;
    int m_signaller;
    gmVariable m_value;
    gmThread* m_thread;
    gmBlock* m_nextInThread;
    std::uint8_t m_endon;
    gmBlockList* m_list;
};

// All records waiting on one value.
struct gmBlockList {
    gmVariable m_value;
    gmBlock* m_records;  // newest first
    gmBlockList* m_nextInChain;
};

class gmThread {
public:
    static constexpr int kInitialStackSize = 32;
    static constexpr int kMaxStackSize = 16384;

    explicit gmThread(gmMachine* a_machine);
    virtual ~gmThread();
    gmThread(const gmThread&) = delete;
    gmThread& operator=(const gmThread&) = delete;

    gmMachine* getMachine() const { return m_machine; }
    int getId() const { return m_id; }
    int getState() const { return m_state; }
    unsigned getTimeStamp() const { return m_timeStamp; }
    void setTimeStamp(unsigned a_wakeTime) { m_timeStamp = a_wakeTime; }
    int getStartTime() const { return m_startTime; }
    void setStartTime(int a_time) { m_startTime = a_time; }

    // Stack access for natives: parameter i is at base + i, the function at base - 1, this at base - 2.
    int getNumParams() const { return m_numParameters; }
    int getBase() const { return m_base; }
    int getTop() const { return m_top; }
    void setTop(int a_top) { m_top = a_top; }
    gmVariable* getStack() { return m_stack; }
    int getStackSize() const { return m_size; }
    gmVariable& param(int a_index) { return m_stack[m_base + a_index]; }
    const gmVariable* getThis() const { return &m_stack[m_base - 2]; }
    gmFunctionObject* getFunctionObject() const { return m_stack[m_base - 1].getFunctionObject(); }

    int paramInt(int a_index, int a_default = 0) const;
    float paramFloat(int a_index, float a_default = 0.0f) const;
    float paramFloatOrInt(int a_index, float a_default = 0.0f) const;
    const char* paramString(int a_index, const char* a_default = "") const;
    gmTableObject* paramTable(int a_index) const;
    gmFunctionObject* paramFunction(int a_index) const;
    const gmVariable& paramVar(int a_index) const;

    // Pushes grow the stack when it is full; a push beyond the largest stack is dropped.
    void push(const gmVariable& a_value) {
        if (m_top >= m_size && !growStack(1)) return;
        m_stack[m_top++] = a_value;
    }
    // This, the function and the arguments of a call, as pushing each in turn would leave them.
    void pushCall(const gmVariable& a_this, const gmVariable& a_function, const gmVariable* a_args, int a_count);
    void pushNull() { push(gmVariable()); }
    void pushInt(int a_value) { push(gmVariable::makeInt(a_value)); }
    void pushFloat(float a_value) { push(gmVariable::makeFloat(a_value)); }
    void pushString(gmStringObject* a_string) { push(gmVariable(a_string)); }
    void pushNewString(const char* a_text, int a_length = -1);
    void pushTable(gmTableObject* a_table) { push(gmVariable(a_table)); }
    gmTableObject* pushNewTable();
    void pushFunction(gmFunctionObject* a_function) { push(gmVariable(a_function)); }
    void pushUser(gmUserObject* a_user);

    // Guarantees top + 6 + n < stack size by doubling, up to 16384 slots; false leaves the stack as it was.
    bool growStack(int a_n) { return (a_n > 0 ? m_top + 6 + a_n : m_top + 6) < m_size || growStackSlow(a_n); }
    void reset(int a_id);
    // Greys every object on the stack below the top and in the block records.
    void trace(gmGarbageCollector* a_gc);

    // Enters the call whose this, function and a_numParams parameters are the topmost slots.
    // Returns a gmCallStatus.
    int pushStackFrame(int a_numParams, const std::uint8_t** a_instruction = nullptr,
                       const std::uint8_t** a_codeStart = nullptr) {
        return enterCall(a_numParams, a_instruction, a_codeStart, true);
    }
    // Runs until the thread yields, sleeps, blocks, finishes or fails; returns the state after.
    int execute(gmVariable* a_return = nullptr);
    // True while one of this thread's native calls runs; a kill then waits until it returns.
    bool isBusy() const { return m_busy > 0; }

    gmBlock* getBlocks() const { return m_blocks; }
    const std::uint8_t* getInstruction() const { return m_instruction; }
    gmStackFrame* getFrame() const { return m_frame; }

private:
    friend class gmMachine;
    bool growStackSlow(int a_n);
    // pushStackFrame; without a_announce a first call does not report MC_THREAD_CREATE again.
    int enterCall(int a_numParams, const std::uint8_t** a_instruction, const std::uint8_t** a_codeStart,
                  bool a_announce);
    void releaseFrames();
    // The error report: call stack into the log, exception callback, then the thread is killed.
    int raiseError(const std::uint8_t* a_instruction);
    // Native call of pushStackFrame; a kill requested meanwhile is applied by the caller.
    int callNative(gmFunctionObject* a_function, int a_base, int a_numParams);
    // Step 3 of pushStackFrame; kCallAgain when the native replaced its call on the stack.
    static constexpr int kCallAgain = -1;
    int nativeFrame(gmFunctionObject* a_function, int a_base, int a_numParams, const std::uint8_t** a_instruction);
    bool takePendingKill();

    // State list links and the id-hash chain.
    gmThread* m_prev = nullptr;
    gmThread* m_next = nullptr;
    gmThread* m_nextInHash = nullptr;
    gmMachine* m_machine;

    gmVariable* m_stack = nullptr;
    int m_size = 0;
    int m_top = 0;
    int m_base = 0;
    gmStackFrame* m_frame = nullptr;
    int m_state = GM_THREAD_RUNNING;
    unsigned m_timeStamp = 0;
    int m_startTime = 0;
    const std::uint8_t* m_instruction = nullptr;
    int m_id = 0;
    gmBlock* m_blocks = nullptr;
    std::uint16_t m_numParameters = 0;
    int m_busy = 0;
    bool m_killPending = false;
};
