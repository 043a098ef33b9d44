/*
 * Drives the machine from C++ rather than through the script library: registering natives, type
 * operators and callbacks, keeping objects for the host, logging, building function objects from
 * bytecode, resetting, and running two machines side by side. The tests create their own machines,
 * so objects and globals do not carry over; they share just the constant table of native entries.
 * Where a callback has to report back, it captures nothing and goes through a static variable or
 * the machine's host. Objects allocated here belong to the collector, so tests that collect must
 * first make reachable whatever they look at afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/compile.h"
#include "script/function_object.h"
#include "script/generated_function.h"
#include "script/instructions.h"
#include "script/machine.h"
#include "script/string_object.h"
#include "script/lib/system_lib.h"
#include "script/thread.h"

namespace {

// The two natives are stand-alone identities: the tests compare their addresses and do not call
// them.
int nativeA(gmThread*) {
    return GM_OK;
}
int nativeB(gmThread*) {
    return GM_OK;
}
// An entry is a name, a function and user data. The 0x1234 is not a real address; it is only
// compared, to show that the pointer is passed through untouched.
const gmFunctionEntry kEntries[] = {
    {"alpha", nativeA, nullptr},
    {"beta", nativeB, reinterpret_cast<const void*>(0x1234)},
};

TEST(Registration, GlobalLibraryBindsOneFunctionObjectPerEntry) {
    gmMachine machine;
    machine.registerLibrary(kEntries, 2);
    gmFunctionObject* alpha = machine.getGlobals()->getByString(&machine, "alpha").getFunctionObject();
    gmFunctionObject* beta = machine.getGlobals()->getByString(&machine, "beta").getFunctionObject();
    // The asserts stop the test here if a name is unbound or holds something else, because the
    // following lines dereference both pointers.
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(alpha->getNativeFunction(), &nativeA);
    EXPECT_EQ(beta->getUserData(), reinterpret_cast<const void*>(0x1234));
    machine.registerLibrary(kEntries, 1);  // again: a new object replaces the old one
    gmFunctionObject* second = machine.getGlobals()->getByString(&machine, "alpha").getFunctionObject();
    EXPECT_NE(second, alpha);
    EXPECT_EQ(second->getNativeFunction(), &nativeA);
}

TEST(Registration, NamedLibraryReusesAnExistingTableUnlessForcedNew) {
    gmMachine machine;
    machine.registerLibrary(kEntries, 1, "Lib");
    gmTableObject* lib = machine.getGlobals()->getByString(&machine, "Lib").getTableObject();
    ASSERT_NE(lib, nullptr);
    lib->setByString(&machine, "keep", gmVariable::makeInt(1));
    machine.registerLibrary(kEntries + 1, 1, "Lib");
    EXPECT_EQ(machine.getGlobals()->getByString(&machine, "Lib").getTableObject(), lib);
    // Three members: alpha from the first call, keep added by hand, and beta from the second call.
    // A rebuilt table would hold beta alone.
    EXPECT_EQ(lib->count(), 3);

    // The last argument forces a new table under the same name, so neither alpha nor keep is
    // carried over.
    machine.registerLibrary(kEntries + 1, 1, "Lib", true);
    gmTableObject* fresh = machine.getGlobals()->getByString(&machine, "Lib").getTableObject();
    EXPECT_NE(fresh, lib);
    EXPECT_EQ(fresh->count(), 1);

    // A global of that name which is not a table cannot take members, so registering replaces the
    // int 3 with a table.
    machine.getGlobals()->setByString(&machine, "NotATable", gmVariable::makeInt(3));
    machine.registerLibrary(kEntries, 1, "NotATable");
    EXPECT_NE(machine.getGlobals()->getByString(&machine, "NotATable").getTableObject(), nullptr);
}

TEST(Registration, TypeLibraryVariableAndOperators) {
    gmMachine machine;
    int type = machine.createUserType("Vec");
    machine.registerTypeLibrary(type, kEntries, 2);
    machine.registerTypeVariable(type, "zero", gmVariable::makeInt(0));
    gmTableObject* methods = machine.getTypeMethods(type);
    // The two entries and the variable zero live in one table, hence 3.
    EXPECT_EQ(methods->count(), 3);
    EXPECT_EQ(methods->getByString(&machine, "alpha").getFunctionObject()->getNativeFunction(), &nativeA);

    auto native = [](gmThread*, gmVariable*) {};
    gmFunctionObject* script = machine.allocFunctionObject();
    // With both a script function and a native given, the script function is taken and the native
    // slot stays null.
    EXPECT_TRUE(machine.registerTypeOperator(type, O_ADD, script, native));
    EXPECT_EQ(machine.getTypeOperator(type, O_ADD), script);
    EXPECT_EQ(machine.getTypeNativeOperator(type, O_ADD), nullptr);
    EXPECT_TRUE(machine.registerTypeOperator(type, O_SUB, nullptr, native));
    EXPECT_NE(machine.getTypeNativeOperator(type, O_SUB), nullptr);
    EXPECT_TRUE(machine.registerTypeOperator(type, O_SUB, nullptr, nullptr));
    EXPECT_NE(machine.getTypeNativeOperator(type, O_SUB), nullptr);  // neither given: unchanged

    auto trace = [](gmMachine*, gmUserObject*, gmGarbageCollector*, int, int*) { return true; };
    machine.setUserTypeCallbacks(type, trace, nullptr, nullptr);
    EXPECT_NE(machine.getType(type).m_trace, nullptr);
    // Null clears a callback here, in contrast to registerTypeOperator, where passing neither
    // function leaves the old operator standing.
    machine.setUserTypeCallbacks(type, nullptr, nullptr, nullptr);
    EXPECT_EQ(machine.getType(type).m_trace, nullptr);
}

TEST(HostOwnedSet, AddTwiceRemoveOnce) {
    gmMachine machine;
    gmTableObject* table = machine.allocTableObject();
    // The baseline is taken after the table is allocated, so that the difference below measures
    // the set's own entry only.
    int small = machine.getSmallAllocator().getMemoryUsed();
    machine.addHostOwnedObject(table);
    machine.addHostOwnedObject(table);
    // One entry of 16 bytes for two adds: the set does not count repeats. A single remove
    // therefore ends the ownership, however often the object was added.
    EXPECT_EQ(machine.getSmallAllocator().getMemoryUsed(), small + 16);
    EXPECT_TRUE(machine.isHostOwnedObject(table));
    machine.removeHostOwnedObject(table);
    EXPECT_FALSE(machine.isHostOwnedObject(table));
    EXPECT_EQ(machine.getSmallAllocator().getMemoryUsed(), small);
    machine.removeHostOwnedObject(table);  // absent: ignored
    EXPECT_FALSE(machine.isHostOwnedObject(nullptr));
}

TEST(HostOwnedSet, ManyObjectsShareChains) {
    gmMachine machine;
    std::vector<gmTableObject*> tables;
    for (int i = 0; i < 3000; ++i) tables.push_back(machine.allocTableObject());
    // Every second table is added, 1500 of 3000, so that owned and unowned objects lie side by
    // side and a lookup that confuses neighbours shows up.
    for (std::size_t i = 0; i < tables.size(); i += 2) machine.addHostOwnedObject(tables[i]);
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(machine.isHostOwnedObject(tables[i]), i % 2 == 0);
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    // From here on only the even indexes are touched. Nothing kept the odd tables alive through
    // the two collections, so their pointers must not be used any more.
    for (std::size_t i = 0; i < tables.size(); i += 2) {
        EXPECT_NE(machine.getGC().getColorSet().contains(tables[i]), nullptr);
        machine.removeHostOwnedObject(tables[i]);
    }
}

TEST(Log, EntriesInOrderWithNewlines) {
    gmLog log;
    EXPECT_TRUE(log.isEmpty());
    // The flag marks the start of a walk: true asks for the first entry, and getEntry clears it
    // when it returns one. Set it again before each new walk.
    bool first = true;
    EXPECT_EQ(log.getEntry(&first), nullptr);
    log.logEntry("expecting %d param(s)", 2);
    log.logEntry("%s", "second");
    first = true;
    EXPECT_STREQ(log.getEntry(&first), "expecting 2 param(s)\n");
    EXPECT_FALSE(first);
    EXPECT_STREQ(log.getEntry(&first), "second\n");
    EXPECT_EQ(log.getEntry(&first), nullptr);
    // Reading does not consume entries; a second walk starts at the same first entry. Only reset()
    // empties the log.
    first = true;
    EXPECT_STREQ(log.getEntry(&first), "expecting 2 param(s)\n");
    log.reset();
    EXPECT_TRUE(log.isEmpty());
    first = true;
    EXPECT_EQ(log.getEntry(&first), nullptr);
    // 5000 characters plus the newline that logEntry adds make 5001, so a long entry is stored
    // uncut.
    std::string big(5000, 'z');
    log.logEntry("%s", big.c_str());
    first = true;
    EXPECT_EQ(std::strlen(log.getEntry(&first)), 5001u);
}

// Little-endian bytecode assembled by hand.
struct Code {
    std::vector<std::uint8_t> bytes;
    void op(std::uint32_t opcode) { raw(&opcode, 4); }
    // Opcode and operand take 4 bytes each, so such an instruction is 8 bytes long; one without
    // operand is 4.
    void op(std::uint32_t opcode, std::uint32_t operand) { op(opcode), raw(&operand, 4); }
    // A pointer operand is widened to 64 bits whatever the pointer size of the build, so these
    // instructions are 12 bytes long everywhere.
    void op64(std::uint32_t opcode, const void* pointer) {
        auto operand = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
        op(opcode), raw(&operand, 8);
    }
    // Appends the bytes as they lie in memory, so the byte order of the code is that of the host.
    void raw(const void* p, std::size_t n) {
        auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

TEST(FunctionObject, InitCopiesCodeCountsDebugRecordAndDistinctReferences) {
    gmMachine machine;
    gmStringObject* hello = machine.allocStringObject("hello");
    gmFunctionObject* inner = machine.allocFunctionObject();
    gmStringObject* name = machine.allocPermanentString("name");
    Code code;
    // The instructions start at 0, 12, 20, 32, 44 and 56, and the code is 60 bytes long. The line
    // records further down use 0, 12 and 32, which are all instruction starts.
    code.op64(BC_PUSHSTR, hello);
    code.op(BC_PUSHINT, 7);
    code.op64(BC_PUSHFN, inner);
    code.op64(BC_GETGLOBAL, name);  // names are not references
    code.op64(BC_PUSHSTR, hello);
    code.op(BC_RET);

    const char* symbols[] = {"a", "b", "local"};
    const gmLineInfo lines[] = {{0, 3}, {12, 4}, {32, 6}};
    gmFunctionObject* function = machine.allocFunctionObject();
    gmGeneratedFunction info{function,
                             true,
                             code.bytes.data(),
                             static_cast<std::uint32_t>(code.bytes.size()),
                             2,
                             1,
                             5,
                             "main",
                             symbols,
                             3,
                             lines};
    ASSERT_TRUE(function->init(&machine, true, info, 0xC0FFEEu));
    EXPECT_EQ(function->getByteCodeLength(), static_cast<int>(code.bytes.size()));
    // A different address with equal bytes: the function owns a copy, so the buffer passed to init
    // need not outlive the call.
    EXPECT_NE(function->getByteCode(), code.bytes.data());
    EXPECT_EQ(std::memcmp(function->getByteCode(), code.bytes.data(), code.bytes.size()), 0);
    EXPECT_EQ(function->getNumParams(), 2);
    EXPECT_EQ(function->getNumLocals(), 1);
    EXPECT_EQ(function->getNumParamsLocals(), 3);
    EXPECT_EQ(function->getMaxStackSize(), 5);
    // hello is pushed twice but listed once, and the operand of BC_GETGLOBAL is left out. The
    // order is that of first appearance in the code.
    ASSERT_EQ(function->getNumReferences(), 2);
    EXPECT_EQ(function->getReference(0), hello);
    EXPECT_EQ(function->getReference(1), inner);
    EXPECT_STREQ(function->getDebugName(), "main");
    EXPECT_STREQ(function->getSymbol(2), "local");
    EXPECT_EQ(function->getSymbol(3), nullptr);
    EXPECT_EQ(function->getSourceId(), 0xC0FFEEu);

    struct LineCase {
        int address, line;
    };
    const LineCase lineCases[] = {{0, 3}, {11, 3}, {12, 4}, {31, 4}, {32, 6}, {1000, 6}, {-5, 3}};
    for (const LineCase& c : lineCases) EXPECT_EQ(function->getLine(c.address), c.line) << c.address;

    // The references keep the pushed objects alive once the function itself is reachable.
    machine.getGlobals()->setByString(&machine, "f", gmVariable(function));
    machine.collectGarbage(true);
    machine.collectGarbage(true);
    EXPECT_NE(machine.getGC().getColorSet().contains(hello), nullptr);
    EXPECT_NE(machine.getGC().getColorSet().contains(inner), nullptr);
}

TEST(FunctionObject, WithoutDebugOrCode) {
    gmMachine machine;
    gmFunctionObject* native = machine.allocFunctionObject(nativeA);
    // A native has no bytecode and no debug record: it reports a stack size of 1, while line and
    // source id are 0 and the name is null.
    EXPECT_EQ(native->getMaxStackSize(), 1);
    EXPECT_EQ(native->getLine(0), 0);
    EXPECT_EQ(native->getSourceId(), 0u);
    EXPECT_EQ(native->getDebugName(), nullptr);
    gmFunctionObject* empty = machine.allocFunctionObject();
    gmGeneratedFunction info{empty, false, nullptr, 0, 0, 0, 1, nullptr, nullptr, 0, nullptr};
    // Empty code is not an error: init succeeds, and both the bytecode and the debug info stay
    // null.
    EXPECT_TRUE(empty->init(&machine, false, info, 0));
    EXPECT_EQ(empty->getByteCode(), nullptr);
    EXPECT_EQ(empty->getDebugInfo(), nullptr);
}

TEST(FunctionObject, ThisMemberNamesListReadsAndWritesOfThisOnceInCodeOrder) {
    struct Case {
        const char* body;
        int capacity;
        std::vector<std::string> names;
    };
    // In the fourth case the code order is b, a, d, c, because the right side is evaluated before
    // the store; a capacity of 3 cuts off c. In the second case the later write to .y adds
    // nothing, as y was already read.
    const Case cases[] = {
        {".x = .x + ms;", 8, {"x"}},
        {"local l = .items; l[0] = .x; l[1] = .y; .y = 2.0;", 8, {"items", "x", "y"}},
        {"local t = table(x = 1); t.x = t.y;", 8, {}},  // members of another table
        {".a = .b; .c = .d;", 3, {"b", "a", "d"}},  // a value is read before it is stored
        {"return ms;", 8, {}},
    };
    for (const Case& c : cases) {
        gmMachine machine;
        const std::string text = std::string("global f = function(ms) { ") + c.body + " };";
        // executeString compiles and runs the text at once, so the global f exists without a
        // machine step.
        ASSERT_EQ(machine.executeString(text.c_str()), 0) << c.body;
        gmFunctionObject* function = machine.getGlobals()->getByString(&machine, "f").getFunctionObject();
        ASSERT_NE(function, nullptr);
        // Eight slots match the largest capacity in the table. Only the first count of them are
        // read.
        gmStringObject* names[8] = {};
        const int count = gmThisMemberNames(function, names, c.capacity);
        std::vector<std::string> found;
        for (int i = 0; i < count; ++i) found.emplace_back(names[i]->getString());
        EXPECT_EQ(found, c.names) << c.body;
    }
    gmMachine machine;
    gmStringObject* none[1] = {};
    // A native has no bytecode to scan, and a null function is accepted as well; both give 0
    // names.
    EXPECT_EQ(gmThisMemberNames(machine.allocFunctionObject(nativeA), none, 1), 0);
    EXPECT_EQ(gmThisMemberNames(nullptr, none, 1), 0);
}

TEST(MachineReset, ReleasesEveryObjectAndAllMemory) {
    int destructs = 0;
    // The destruct callback captures nothing, so it reaches the local count through this static
    // pointer. destructs is declared before machine and therefore outlives it.
    static int* counter;
    counter = &destructs;
    gmMachine machine;
    int type = machine.createUserType("Res");
    machine.setUserTypeCallbacks(
        type, nullptr, [](gmMachine*, gmUserObject*) { ++*counter; }, nullptr);
    gmUserObject* a = machine.allocUserObject(nullptr, type);
    // One object is owned by the host and the other is unreachable. The count of 2 after the reset
    // shows that host ownership does not hold an object back from it.
    machine.addHostOwnedObject(a);
    machine.allocUserObject(nullptr, type);
    machine.getLog().logEntry("pending");
    machine.setDebugMode(true);
    machine.setDesiredMemoryUsageHard(5);
    // Reset goes further than a collection: types and globals are gone, and the hard limit of 5
    // set above is back at its default.
    machine.reset();
    EXPECT_EQ(destructs, 2);
    EXPECT_EQ(machine.getCurrentMemoryUsage(), 0);
    EXPECT_EQ(machine.getNumTypes(), 0);
    EXPECT_EQ(machine.getGlobals(), nullptr);
    EXPECT_TRUE(machine.getLog().isEmpty());
    EXPECT_FALSE(machine.getDebugMode());
    EXPECT_EQ(machine.getDesiredMemoryUsageHard(), gmMachine::kDefaultHardLimit);
}

// Two machines in one process: what one is given or does never reaches the other.
TEST(TwoMachines, KeepTheirOwnCallbacksStampsWatchAndCompiler) {
    struct Seen : gmHost {
        std::vector<std::string> printed;
    };
    static int watched;
    // A static keeps its value when the test is repeated in one process, so it is zeroed at the
    // start.
    watched = 0;
    // Declared before the machines so that it is destroyed after them; loud keeps a pointer to it
    // as its host.
    Seen seen;
    gmMachine quiet;
    gmMachine loud;
    loud.setHost(&seen);
    loud.setPrintCallback([](gmMachine* a_machine, const char* a_text) {
        static_cast<Seen*>(a_machine->getHost())->printed.push_back(a_text);
    });
    loud.setTableWatchHook([](gmMachine*, gmTableObject*, bool) { ++watched; });
    EXPECT_EQ(quiet.getHost(), nullptr);
    EXPECT_EQ(quiet.getPrintCallback(), &gmMachine::defaultPrint);
    EXPECT_EQ(quiet.getTableWatchHook(), nullptr);

    // Each counts its own change stamps from the same start.
    EXPECT_EQ(quiet.peekTableStamp(), loud.peekTableStamp());
    const std::uint64_t start = loud.peekTableStamp();
    for (int i = 0; i < 5; ++i) quiet.allocTableObject();
    EXPECT_EQ(loud.peekTableStamp(), start);
    // Each table allocated takes one stamp, so five of them move quiet by exactly 5 and leave loud
    // alone.
    EXPECT_EQ(quiet.peekTableStamp(), start + 5);

    gmTableObject* loudTable = loud.allocTableObject();
    loudTable->setWatched(true);
    loudTable->set(&loud, 1, gmVariable::makeInt(1));
    gmTableObject* quietTable = quiet.allocTableObject();
    quietTable->setWatched(true);
    quietTable->set(&quiet, 1, gmVariable::makeInt(1));
    // Both tables are watched and both are written, but only loud has a hook, so the count is 1.
    EXPECT_EQ(watched, 1);

    // A compile that holds one machine's compiler leaves the other's free.
    gmCompile holding(quiet.getCompiler(), "x = 1;");
    gmLog log;
    ASSERT_EQ(holding.parse(&log), 0);
    EXPECT_EQ(quiet.executeString("print(1);"), 1);
    EXPECT_EQ(loud.executeString("print(2);"), 0);
    EXPECT_EQ(seen.printed, std::vector<std::string>{"2 "});  // print ends every argument with a blank
    // The ids agree because each machine numbers its types for itself; a counter shared between
    // them would give the second machine a different one.
    EXPECT_EQ(gmStateTypeId(&quiet), gmStateTypeId(&loud));
}

}  // namespace
