// The script compiler on any text: dialect rewrite, parse, code generation, and the machine's own
// building of each generated function. Nothing is run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/code_gen_hooks.h"
#include "script/codegen.h"
#include "script/compile.h"
#include "script/generated_function.h"
#include "script/machine.h"
#include "script/parse_tree.h"

namespace {

// The hooks a machine gives its own compiles: real function objects and strings, built from what
// the generator hands over.
class MachineHooks : public gmCodeGenHooks {
public:
    explicit MachineHooks(gmMachine* a_machine) : m_machine(a_machine) {}

    bool begin(bool) override {
        m_began = true;
        return true;
    }
    bool addFunction(gmGeneratedFunction& a_info) override {
        gmFunctionObject* function = a_info.m_functionObject;
        if (!function || function->getType() != GM_FUNCTION) return false;
        return function->init(m_machine, true, a_info, 0);
    }
    bool end(int) override {
        m_ended = true;
        return true;
    }
    gmFunctionObject* createFunctionObject() override { return m_machine->allocFunctionObject(); }
    gmStringObject* permanentString(const char* a_text) override {
        return m_machine->allocPermanentString(a_text);
    }
    gmStringObject* string(const char* a_text) override { return m_machine->allocStringObject(a_text); }

    bool m_began = false;
    bool m_ended = false;

private:
    gmMachine* m_machine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    gmMachine machine;
    gmCollectionGuard hold(&machine);
    gmLog log;
    for (bool debug : {false, true}) {
        MachineHooks hooks(&machine);
        const int errors = gmCompileText(machine.getCompiler(), text.c_str(), &hooks, debug, &log);
        if (errors < 0 || errors > 2) std::abort();
        // Whatever the outcome, the next compile must find the compiler free again.
        if (machine.getCompiler().tree().inUse() || machine.getCompiler().generator().inUse()) std::abort();
        if (hooks.m_began != hooks.m_ended) std::abort();
        log.reset();
    }
    return 0;
}
