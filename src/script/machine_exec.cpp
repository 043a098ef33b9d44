// Running scripts on the machine: the compile hooks, executeString, the per-step execute pass,
// the source list kept for error reports, and the call-stack line writer.

#include <cstring>

#include "script/code_gen_hooks.h"
#include "script/compile.h"
#include "script/generated_function.h"
#include "script/machine.h"
#include "script/thread.h"

namespace {

struct Crc32Table {
    std::uint32_t m_entries[256];
};

constexpr Crc32Table makeCrc32Table() {
    Crc32Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Each entry is the remainder of one byte, worked out low bit first. For i = 128, seven
        // plain shifts bring c down to 1, and the eighth step sees the low bit set and leaves
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.m_entries[i] = c;
    }
    return table;
}

constexpr Crc32Table kCrc32 = makeCrc32Table();

// Standard reflected CRC-32 over the bytes up to the terminator. a_text must not be null.
std::uint32_t crc32(const char* a_text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(a_text); *p; ++p) {
        crc = kCrc32.m_entries[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The machine's side of one compile: creates the objects the generator asks for and fills them.
class gmHooks : public gmCodeGenHooks {
public:
    gmHooks(gmMachine* a_machine, const char* a_source, const char* a_filename)
        : m_machine(a_machine), m_source(a_source), m_filename(a_filename) {}
    // Covers a compile that stops between begin and end: the collection setting is still put back.
    // After a normal end, m_holding is false and nothing is restored twice.
    ~gmHooks() override {
        if (m_holding) m_machine->setCollectionAllowed(m_savedAllowed);
    }

    // Collection stays off until end, because objects created during the compile may not yet be
    // referenced from anywhere the collector looks. Debug data needs both the caller's flag and
    // the machine's debug mode; without it no source is stored and the functions carry source id
    // 0.
    bool begin(bool a_debug) override {
        m_savedAllowed = m_machine->isCollectionAllowed();
        m_holding = true;
        m_machine->setCollectionAllowed(false);
        m_debug = a_debug && m_machine->getDebugMode();
        m_sourceId = m_debug ? m_machine->addSource(m_source, m_filename) : 0;
        return true;
    }
    bool addFunction(gmGeneratedFunction& a_info) override {
        gmFunctionObject* function = a_info.m_functionObject;
        if (!function || function->getType() != GM_FUNCTION) return false;
        // The root function is the one executeString fetches through main() and runs.
        if (a_info.m_root) m_main = function;
        return function->init(m_machine, m_debug, a_info, m_sourceId);
    }
    bool end(int a_errors) override {
        if (m_holding) m_machine->setCollectionAllowed(m_savedAllowed);
        m_holding = false;
        m_errors = a_errors;
        return true;
    }
    gmFunctionObject* createFunctionObject() override { return m_machine->allocFunctionObject(); }
    gmStringObject* permanentString(const char* a_text) override {
        return m_machine->allocPermanentString(a_text);
    }
    gmStringObject* string(const char* a_text) override { return m_machine->allocStringObject(a_text); }

    gmFunctionObject* main() const { return m_main; }

private:
    gmMachine* m_machine;
    const char* m_source;
    const char* m_filename;
    gmFunctionObject* m_main = nullptr;
    std::uint32_t m_sourceId = 0;
    int m_errors = 0;
    bool m_debug = false;
    bool m_holding = false;
    bool m_savedAllowed = true;
};

}  // namespace

// The id depends on the text alone, so adding the same text again under another name returns the
// existing entry and keeps its first name.
std::uint32_t gmMachine::addSource(const char* a_text, const char* a_name) {
    std::uint32_t id = crc32(a_text);
    for (const Source& source : m_sources) {
        if (source.m_id == id) return id;
    }
    m_sources.push_back(Source{id, a_text, a_name ? a_name : "unknown"});
    return id;
}

// Returns null for an unknown id and then leaves *a_name untouched, so callers must test the
// result before using the name.
const char* gmMachine::getSourceText(std::uint32_t a_sourceId, const char** a_name) const {
    for (auto it = m_sources.rbegin(); it != m_sources.rend(); ++it) {
        if (it->m_id == a_sourceId) {
            if (a_name) *a_name = it->m_name.c_str();
            return it->m_text.c_str();
        }
    }
    return nullptr;
}

// Returns the error count of the parse or generate step that failed, or 1 if no root function came
// out. A result of 0 says only that the text compiled, not that its thread ran to a good end.
int gmMachine::executeString(const char* a_text, int* a_threadId, bool a_now, const char* a_filename,
                             const gmVariable* a_this) {
    if (a_threadId) *a_threadId = 0;
    gmFunctionObject* main = nullptr;
    {
        gmCompile compile(m_compiler, a_text);
        if (int errors = compile.parse(&m_log)) return errors;
        gmHooks hooks(this, compile.text(), a_filename);
        if (int errors = compile.generate(&hooks, m_debug, &m_log)) return errors;
        main = hooks.main();
    }
    if (!main) return 1;
    gmThread* thread = createThread(a_threadId);
    // The order matters: "this" goes first and the function right above it, since a frame's
    // function is read from the slot just below its base. Without a_this, a default gmVariable
    // fills the slot.
    thread->push(a_this ? *a_this : gmVariable());
    thread->push(gmVariable(main));
    int status = thread->pushStackFrame(0);
    if (status != GM_CALL_OK) {
        killThread(thread);
        return 0;
    }
    // Without a_now the thread is left for a later execute pass.
    if (a_now) thread->execute();
    return 0;
}

int gmMachine::execute(unsigned a_deltaMs) {
    // Added as unsigned so that passing the largest int wraps instead of being signed overflow:
    // 2147483647 plus 1 compares below as 2147483648.
    m_time = static_cast<int>(static_cast<unsigned>(m_time) + a_deltaMs);

    // Sleepers in wake-time order.
    while (gmThread* sleeper = m_sleepingThreads.m_first) {
        // The first sleeper still in the future ends the loop, as all behind it wake later. One
        // stamped 500 wakes when the time is exactly 500. The loop moves on only because the state
        // switch takes the thread off this list.
        if (sleeper->m_timeStamp > static_cast<unsigned>(m_time)) break;
        switchThreadState(sleeper, GM_THREAD_RUNNING);
    }
    // Signalled threads resume with the value that woke them on top of their stack.
    for (gmThread* thread = m_blockedThreads.m_first; thread;) {
        // Read before the switch below, which moves the thread to another list and changes its
        // links.
        gmThread* next = thread->m_next;
        if (thread->m_state == GM_THREAD_SIGNALLED) {
            gmBlock* record = thread->m_blocks;
            while (record && !record->m_signalled) record = record->m_nextInThread;
            // The first signalled record supplies the value. It overwrites the top slot rather
            // than being pushed, so the stack height stays as it was.
            if (record && thread->m_top > 0) thread->m_stack[thread->m_top - 1] = record->m_value;
            switchThreadState(thread, GM_THREAD_RUNNING);
        }
        thread = next;
    }
    // One pass over the running threads; those created meanwhile run in the same pass.
    m_inRunPass = true;
    // The next thread is held in a member, not a local, so that code reached from
    // thread->execute() can adjust it if the list changes during the pass.
    m_nextThread = m_runningThreads.m_first;
    while (gmThread* thread = m_nextThread) {
        m_nextThread = thread->m_next;
        thread->execute();
    }
    m_inRunPass = false;
    m_nextThread = nullptr;

    collectGarbage(false);
    return getNumThreads();
}

void gmMachine::writeCallStackLine(gmThread* a_thread) {
    int base = a_thread->getBase();
    // A frame has "this" and its function below its base, so a smaller base means there is no call
    // to report.
    if (base < 2) return;
    gmFunctionObject* function = a_thread->getStack()[base - 1].getFunctionObject();
    if (!function) return;
    const std::uint8_t* position = a_thread->getInstruction();
    // Byte offset into the function's code, which getLine maps to a source line. With no position
    // or no code it falls back to 0.
    int offset =
        position && function->getRunCode() ? static_cast<int>(position - function->getRunCode()) : 0;
    int line = function->getLine(offset);
    const char* name = nullptr;
    const char* source = m_debug ? getSourceText(function->getSourceId(), &name) : nullptr;
    if (!source) {
        m_log.logEntry("\nunknown(%d) : ", line);
        return;
    }
    // Line 1 starts the text; a line ends at "\n" (with any "\r" after it), "\r\n" or a lone "\r".
    const char* p = source;
    for (int current = 1; current < line && *p; ++current) {
        while (*p && *p != '\n' && *p != '\r') ++p;
        if (*p == '\n') {
            ++p;
            while (*p == '\r') ++p;
        } else if (*p == '\r') {
            ++p;
            if (*p == '\n') ++p;
        }
    }
    // The stored text runs on past this line, so its length is passed as the precision, which
    // printf-style formats take as an int.
    std::size_t length = std::strcspn(p, "\r\n");
    m_log.logEntry("\n%s(%d) : %.*s", name, line, static_cast<int>(length), p);
}
