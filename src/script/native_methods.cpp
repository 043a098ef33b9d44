/*
 * Binds native functions to names in script tables, going through a global table keyed by native
 * address. registerNativeMethod turns the address into text, creates a function object only when
 * that key is missing, and stores the object under the given name, replacing any other value
 * there. The small natives after it push a fixed result, or nothing, and report GM_OK.
 */
#include "script/native_methods.h"

#include <cstdint>
#include <cstring>

#include "script/machine.h"
#include "script/thread.h"

void registerNativeMethod(gmMachine* a_machine, gmTableObject* a_table, const char* a_name,
                          gmNativeFunction a_native) {
    if (!a_machine || !a_table || !a_name || !a_native) return;
    gmFunctionObject* present = a_table->getByString(a_machine, a_name).getFunctionObject();
    // Binding the same native again returns before anything is allocated.
    if (present && present->getNativeFunction() == a_native) return;

    // The allocations below must not collect the tables we are about to link.
    gmCollectionGuard hold(a_machine);
    gmTableObject* globals = a_machine->getGlobals();
    gmTableObject* shared = globals->getByString(a_machine, "__qb_nativeMethods").getTableObject();
    if (!shared) {
        shared = a_machine->allocTableObject();
        globals->setByString(a_machine, "__qb_nativeMethods", gmVariable(shared));
    }

    // The address bytes in memory order, two lower-case digits each.
    static const char kDigits[] = "0123456789abcdef";
    // With 8-byte little-endian pointers, address 0x1234 becomes "3412000000000000": 16 digits
    // plus the terminator. The key only has to be unique per address, so byte order does not
    // matter.
    unsigned char bytes[sizeof(void*)];
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(a_native);
    std::memcpy(bytes, &address, sizeof bytes);
    char key[2 * sizeof bytes + 1];
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        key[2 * i] = kDigits[bytes[i] >> 4];
        key[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    key[sizeof key - 1] = '\0';

    gmFunctionObject* function = shared->getByString(a_machine, key).getFunctionObject();
    if (!function) {
        function = a_machine->allocFunctionObject(a_native);
        shared->setByString(a_machine, key, gmVariable(function));
    }
    a_table->setByString(a_machine, a_name, gmVariable(function));
}

int gmNativeNoResult(gmThread*) {
    return GM_OK;
}

int gmNativeReturnZero(gmThread* a_thread) {
    a_thread->pushInt(0);
    return GM_OK;
}

int gmNativeReturnOne(gmThread* a_thread) {
    a_thread->pushInt(1);
    return GM_OK;
}

int gmNativeNewTable(gmThread* a_thread) {
    a_thread->pushNewTable();
    return GM_OK;
}
